import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { CatalogImage } from "../../bridge/types";
import { SectionHeader } from "../../components/SectionHeader";
import { ImageRow } from "./ImageRow";
import { IntegrityBox } from "./IntegrityBox";
import { PiNotes } from "./PiNotes";

// Once an image is picked the list folds to it, so that the drive to write it
// to is in sight too; "Change image" opens the list again.
export function ImageSection({
  images,
  selectedId,
  downloadingId,
  busy,
  onPick,
  onPiHelp,
}: {
  images: CatalogImage[];
  selectedId: string | null;
  downloadingId: string | null;
  busy: boolean;
  onPick: (image: CatalogImage) => void;
  onPiHelp: () => void;
}) {
  const [browsing, setBrowsing] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const selected = images.find((image) => image.id === selectedId);
  const folded = selected !== undefined && !browsing;
  const shown = folded ? [selected] : images;

  // The button that opened the list is gone: the reader goes on at the chosen image.
  useEffect(() => {
    if (browsing) list.current?.querySelector<HTMLElement>('[aria-pressed="true"]')?.focus();
  }, [browsing]);

  const pick = (image: CatalogImage) => {
    onPick(image);
    if (image.available) setBrowsing(false);
  };

  return (
    <section aria-labelledby="images-heading" className="flex flex-col gap-2">
      <SectionHeader id="images-heading" title="Approved image">
        <button
          type="button"
          onClick={onPiHelp}
          className="rounded-md px-1.5 py-0.5 text-[11px] font-medium text-brand hover:bg-brand-tint"
        >
          Which Raspberry Pi?
        </button>
      </SectionHeader>
      <ul ref={list} className="flex flex-col gap-1">
        {shown.map((image) => (
          <ImageRow
            key={image.id}
            image={image}
            selected={image.id === selectedId}
            downloading={image.id === downloadingId}
            busy={busy}
            onClick={() => pick(image)}
          />
        ))}
      </ul>
      {folded && (
        <button
          type="button"
          onClick={() => setBrowsing(true)}
          disabled={busy}
          className="flex items-center gap-1 self-start rounded-md px-1.5 py-0.5 text-xs font-medium text-brand enabled:hover:bg-brand-tint disabled:cursor-not-allowed disabled:opacity-50"
        >
          <ChevronDown size={14} aria-hidden="true" />
          Change image
        </button>
      )}
      {selected?.available && <IntegrityBox image={selected} />}
      <PiNotes route={selected?.route} />
    </section>
  );
}
