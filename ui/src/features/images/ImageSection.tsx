import type { CatalogImage } from "../../bridge/types";
import { SectionHeader } from "../../components/SectionHeader";
import { ImageRow } from "./ImageRow";
import { IntegrityBox } from "./IntegrityBox";
import { PiNotes } from "./PiNotes";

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
  const selected = images.find((image) => image.id === selectedId);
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
      <ul className="flex flex-col gap-1">
        {images.map((image) => (
          <ImageRow
            key={image.id}
            image={image}
            selected={image.id === selectedId}
            downloading={image.id === downloadingId}
            busy={busy}
            onClick={() => onPick(image)}
          />
        ))}
      </ul>
      {selected?.available && <IntegrityBox image={selected} />}
      <PiNotes route={selected?.route} />
    </section>
  );
}
