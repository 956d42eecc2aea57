import { ChevronDown, ChevronRight, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";

import { splitDetails } from "./details";

// The end of a run: a short summary, its particulars folded away, and an
// action that always stays in sight below the box, however long the text.
// It takes the focus when it appears, so the reader lands on the result.
export function ResultBanner({
  kind,
  glyph,
  text,
  extra,
  actionLabel,
  onAction,
  onClose,
}: {
  kind: "ok" | "error";
  glyph: ReactNode;
  text: string;
  extra?: ReactNode;
  actionLabel: string;
  onAction: () => void;
  onClose: () => void;
}) {
  const { summary, details } = splitDetails(text);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  return (
    <div className="flex min-h-0 flex-col gap-2 animate-pop-in motion-reduce:animate-none">
      <div
        ref={box}
        tabIndex={-1}
        role={kind === "ok" ? "status" : "alert"}
        className={`relative flex min-h-0 gap-2.5 rounded-lg p-3 pr-9 text-white focus-visible:outline-ink ${
          kind === "ok" ? "bg-ok-banner" : "bg-error-banner"
        }`}
      >
        <span className="mt-0.5 shrink-0">{glyph}</span>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-2 overflow-y-auto">
          <p className="whitespace-pre-line text-sm leading-snug [overflow-wrap:anywhere]">{summary}</p>
          {extra}
          {details !== null && <Details summary={summary} details={details} />}
        </div>
        <button
          type="button"
          onClick={onClose}
          aria-label="Close notification"
          className="absolute right-2 top-2 rounded-md p-1 text-white/80 hover:bg-white/10 hover:text-white focus-visible:outline-white"
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <button
        type="button"
        onClick={onAction}
        className="flex w-full shrink-0 items-center justify-center rounded-lg border border-line bg-white px-4 py-2.5 text-sm font-semibold hover:bg-canvas"
      >
        {actionLabel}
      </button>
    </div>
  );
}

const COPIED_MS = 1500;

function Details({ summary, details }: { summary: string; details: string }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const id = useId();
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(`${summary}\n\n${details}`);
      setCopied(true);
    } catch {
      // A refused write leaves the button as it was.
    }
  };
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="flex flex-col gap-1.5">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen(!open)}
        className="flex items-center gap-1 self-start rounded-md text-xs font-medium text-white/90 hover:text-white focus-visible:outline-white"
      >
        <Chevron size={14} aria-hidden="true" />
        Details
      </button>
      <div id={id} hidden={!open} className={`flex-col gap-1.5 ${open ? "flex" : "hidden"}`}>
        <pre
          aria-label="Details"
          tabIndex={0}
          className="max-h-28 select-text overflow-y-auto whitespace-pre-wrap rounded-md bg-black/25 p-2 font-mono text-[10.5px] leading-snug [overflow-wrap:anywhere] focus-visible:outline-white"
        >
          {details}
        </pre>
        <button
          type="button"
          onClick={copy}
          className="self-start rounded-md border border-white/30 px-2 py-1 text-xs font-medium hover:bg-white/10 focus-visible:outline-white"
        >
          {copied ? "Copied" : "Copy details"}
        </button>
      </div>
    </div>
  );
}
