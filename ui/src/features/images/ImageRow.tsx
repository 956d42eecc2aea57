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
  const opacity = !usable ? "opacity-55" : busy ? "opacity-50" : "";
  // Muted grey is too faint on the pink of a selected row.
  const subtle = selected ? "text-zinc-600" : "text-muted";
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
          {/* All names share their first words; two lines and a tooltip keep the distinguishing end. */}
          <span title={image.name} className="line-clamp-2 break-words text-[13px] font-medium leading-snug">
            {image.name}
          </span>
          <span className={`block truncate text-[11px] leading-snug ${subtle}`}>{image.subtitle}</span>
          {!image.available && (
            // One line, whole in the tooltip; a long path is cut at its start so the file name stays in sight.
            <span
              title={missingReason(image)}
              className={`block truncate text-left text-[11px] leading-snug ${image.downloadable ? "" : "[direction:rtl]"} ${subtle}`}
            >
              <bdi>{missingReason(image)}</bdi>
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

function missingReason(image: CatalogImage): string {
  if (image.downloadable) return "Not on this computer yet: click to download it.";
  return `Not on this computer: put the image file at ${image.path}`;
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
