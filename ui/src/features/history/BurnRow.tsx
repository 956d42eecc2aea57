import type { BurnRecord, CatalogImage, Drive } from "../../bridge/types";
import { splitDetails } from "../flash";
import { DIGEST_SHOWN, driveName, failedResult, imageName, localTime, resultWords } from "./burnText";

// One ledger record as a list item; focusable by script only, so that the
// first record of a page loaded by "Show older" can take the focus.
export function BurnRow({ record, images, drives }: { record: BurnRecord; images: CatalogImage[]; drives: Drive[] }) {
  const failed = failedResult(record.result);
  const time = localTime(record.time);
  return (
    <li tabIndex={-1} className="flex flex-col gap-0.5 rounded-lg border border-line bg-white px-3 py-2 text-sm">
      <div className="flex items-start gap-2">
        <span title={record.iso} className="min-w-0 flex-1 font-medium [overflow-wrap:anywhere]">
          {imageName(record.iso, images)}
        </span>
        <span
          className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-semibold ${
            failed ? "bg-brand-tint text-error-banner" : "bg-green-50 text-ok-banner"
          }`}
        >
          {resultWords(record.result)}
        </span>
      </div>
      <p className="text-xs text-muted [overflow-wrap:anywhere]">
        {driveName(record.device, drives)} · version {record.version}
      </p>
      <p className="text-xs text-muted">
        sha256{" "}
        {record.sha256 ? (
          <code className="font-mono text-ink">{record.sha256.slice(0, DIGEST_SHOWN)}</code>
        ) : (
          <>
            <span aria-hidden="true">—</span>
            <span className="sr-only">none</span>
          </>
        )}
        {" · "}
        {time ? <time dateTime={record.time}>{time}</time> : "time unknown"}
      </p>
      {failed && record.message && (
        <p className="text-xs text-error-banner [overflow-wrap:anywhere]">{splitDetails(record.message).summary.split("\n")[0]}</p>
      )}
    </li>
  );
}
