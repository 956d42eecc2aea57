import type { BurnRecord } from "../../bridge/types";
import { splitDetails } from "../flash/details";
import { DIGEST_SHOWN, failedResult, localTime, resultWords } from "./burnText";

// One ledger record as a list item; focusable by script only, so that the
// first record of a page loaded by "Show older" can take the focus.
export function BurnRow({ record }: { record: BurnRecord }) {
  const failed = failedResult(record.result);
  const time = localTime(record.time);
  return (
    <li tabIndex={-1} className="flex flex-col gap-0.5 rounded-lg border border-line bg-white px-3 py-2 text-sm">
      <div className="flex items-start gap-2">
        <span className="min-w-0 flex-1 font-medium [overflow-wrap:anywhere]">{record.iso}</span>
        <span
          className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-semibold ${
            failed ? "bg-brand-tint text-error-banner" : "bg-green-50 text-ok-banner"
          }`}
        >
          {resultWords(record.result)}
        </span>
      </div>
      <p className="text-xs text-muted [overflow-wrap:anywhere]">
        Version {record.version} · {record.device}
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
