import { Cpu, Laptop, Server } from "lucide-react";
import { useState } from "react";

import type { CatalogImage } from "../../bridge/types";

export function EditionIcon({ image, selected }: { image: CatalogImage; selected: boolean }) {
  const [failed, setFailed] = useState(false);
  if (image.icon && !failed) {
    return (
      <img
        src={`/os-icons/brenlowe-os-${image.icon}.svg`}
        // The row's text names the image; the picture adds nothing to hear.
        alt=""
        aria-hidden="true"
        width={44}
        height={44}
        draggable={false}
        onError={() => setFailed(true)}
        className={`h-11 w-11 shrink-0 rounded-[10px] ${selected ? "ring-2 ring-brand ring-offset-1" : ""}`}
      />
    );
  }
  const Glyph = image.route === "settings" ? Laptop : image.arch === "aarch64" ? Cpu : Server;
  return (
    <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-[10px] bg-canvas">
      <Glyph size={24} aria-hidden="true" className={selected ? "text-brand" : "text-muted"} />
    </span>
  );
}
