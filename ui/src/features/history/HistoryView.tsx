import { History, LoaderCircle } from "lucide-react";
import { useEffect, useRef } from "react";

import type { CatalogImage, Drive } from "../../bridge/types";
import { Dialog } from "../../components/Dialog";
import { secondaryButton } from "../../components/buttons";
import { BurnRow } from "./BurnRow";
import { useBurnHistory } from "./useBurnHistory";

const EMPTY_HISTORY = "No burns yet. Every flash and every check of a stick is recorded here.";

// The burn ledger over the whole window, newest first. The dialog gives it
// the keyboard: the focus moves in, Escape closes, the focus goes back.
// `images` and `drives` name what the ledger records by file and device.
export function HistoryView({
  images,
  drives,
  onClose,
}: {
  images: CatalogImage[];
  drives: Drive[];
  onClose: () => void;
}) {
  const history = useBurnHistory();
  const list = useRef<HTMLUListElement>(null);
  // Where the page that "Show older" asked for starts, until it is shown.
  const firstOlder = useRef<number | null>(null);

  const { records, skipped, before, loaded, loading, error, more } = history;

  useEffect(() => {
    const at = firstOlder.current;
    if (at === null || records.length <= at) return;
    firstOlder.current = null;
    // The button may be gone with the last page; the reader goes on at the first new record.
    list.current?.querySelectorAll<HTMLElement>(":scope > li")[at]?.focus();
  }, [records.length]);

  const showOlder = () => {
    firstOlder.current = records.length;
    more();
  };

  return (
    <Dialog title="History" icon={<History size={20} aria-hidden="true" className="text-brand" />} onClose={onClose} closeButton fullWindow>
      <div className="-mx-4 flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-4 pb-2">
        {skipped > 0 && (
          <p className="rounded-md bg-amber-50 px-2 py-1.5 text-xs text-amber-800">
            {skipped === 1 ? "1 damaged line" : `${skipped} damaged lines`} in the burn ledger could not be read and
            {skipped === 1 ? " was" : " were"} skipped.
          </p>
        )}
        {loaded && records.length === 0 && (
          <p className="rounded-lg border border-dashed border-line p-4 text-center text-sm text-muted">{EMPTY_HISTORY}</p>
        )}
        {records.length > 0 && (
          <ul ref={list} aria-label="Burns, newest first" className="flex flex-col gap-1.5">
            {records.map((record) => (
              <BurnRow key={record.id} record={record} images={images} drives={drives} />
            ))}
          </ul>
        )}
        {error && (
          <p role="alert" className="text-xs text-danger [overflow-wrap:anywhere]">
            {error}
          </p>
        )}
        {loading && !loaded && (
          <p role="status" className="flex items-center justify-center gap-1.5 text-xs text-muted">
            <LoaderCircle size={14} aria-hidden="true" className="animate-spin" />
            Loading…
          </p>
        )}
        {(loaded ? before !== null : error !== null) && (
          // Stays in place while its page loads, so the focus is not dropped.
          <button type="button" onClick={showOlder} aria-busy={loading} className={secondaryButton}>
            {loading ? "Loading…" : loaded ? "Show older" : "Try again"}
          </button>
        )}
      </div>
    </Dialog>
  );
}
