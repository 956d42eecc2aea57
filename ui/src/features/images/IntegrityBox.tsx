import type { CatalogImage } from "../../bridge/types";

export function IntegrityBox({ image }: { image: CatalogImage }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 rounded-lg border border-line bg-white px-2.5 py-2 text-xs animate-pop-in motion-reduce:animate-none">
      <dt className="text-muted">Version</dt>
      <dd>{image.iso_version ?? image.version}</dd>
      <dt className="text-muted">SHA-256</dt>
      {image.expected_sha256 ? (
        <dd>
          <code className="select-text break-all font-mono text-[10px] leading-snug">{image.expected_sha256}</code>{" "}
          <span className="text-[11px] text-muted">
            ({image.sha_source}; the file is checked against this before anything is erased)
          </span>
        </dd>
      ) : (
        <dd className="text-amber-700">no recorded checksum for this file; it cannot be verified before writing</dd>
      )}
    </dl>
  );
}
