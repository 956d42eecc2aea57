import { CircleCheck, Download, LoaderCircle } from "lucide-react";

import type { CatalogImage } from "../../bridge/types";
import { EditionIcon } from "./EditionIcon";

export function ImageRow({
  image,
  selected,
  downloading,
  busy,
  onClick,
}: {
  image: CatalogImage;
  selected: boolean;
  downloading: boolean;
  // A flash or a download is running: no row may be picked.
  busy: boolean;
  onClick: () => void;
}) {
  const usable = image.available || image.downloadable;
  // While a run holds the chosen image, it stays in full sight and the others step back.
  const opacity = !usable ? "opacity-55" : busy && !selected ? "opacity-50" : "";
  // Muted grey is too faint on the pink of a selected row.
  const subtle = selected ? "text-zinc-600" : "text-muted";
  const missing = missingReason(image);
  return (
    <li>
      <button
        type="button"
        aria-pressed={selected}
        disabled={!usable || busy}
        onClick={onClick}
        className={`flex w-full items-center gap-3 rounded-lg border p-1 pr-2.5 text-left disabled:cursor-not-allowed ${
          selected ? "border-brand bg-brand-tint" : "border-line bg-white enabled:hover:border-zinc-300"
        } ${opacity}`}
      >
        <EditionIcon image={image} selected={selected} />
        <span className="min-w-0 flex-1">
          <span title={image.name} className="block truncate text-[13px] font-medium leading-snug">
            {image.name}
          </span>
          <span title={image.subtitle} className={`block truncate text-[11px] leading-snug ${subtle}`}>
            {image.subtitle}
          </span>
          {missing && (
            <span title={missing.whole} className={`block truncate text-[11px] leading-snug ${subtle}`}>
              {missing.short}
            </span>
          )}
        </span>
        <span className="flex shrink-0 flex-col items-end gap-0.5">
          <span className={`text-[10px] font-medium tracking-wide ${subtle}`}>{image.arch}</span>
          <Status image={image} downloading={downloading} />
        </span>
        {selected && <CircleCheck size={18} aria-hidden="true" className="shrink-0 text-brand" />}
      </button>
    </li>
  );
}

// Why an entry cannot be flashed yet: a short line, the whole of it (with the
// folder where the file belongs) in the tooltip.
function missingReason(image: CatalogImage): { short: string; whole: string } | null {
  if (image.available) return null;
  if (image.downloadable) {
    const whole = "Not on this computer yet: click to download it.";
    return { short: whole, whole };
  }
  return { short: "Not downloaded", whole: `Not on this computer: put the image file at ${image.path}` };
}

function Status({ image, downloading }: { image: CatalogImage; downloading: boolean }) {
  if (downloading) {
    return (
      <span className="flex items-center gap-1 text-xs text-brand">
        <LoaderCircle size={12} aria-hidden="true" className="animate-spin" />
        Downloading
      </span>
    );
  }
  if (image.available) return <span className="text-xs text-ink">{image.size}</span>;
  if (image.downloadable) {
    return (
      <span className="flex items-center gap-1 text-xs font-medium text-brand">
        <Download size={12} aria-hidden="true" />
        Download
      </span>
    );
  }
  return <span className="text-xs text-muted">Unavailable</span>;
}
