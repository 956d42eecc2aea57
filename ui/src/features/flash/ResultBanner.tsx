import { X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { splitDetails } from "./details";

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
  return (
    <div className="flex flex-col gap-2 animate-pop-in motion-reduce:animate-none">
      <div
        role={kind === "ok" ? "status" : "alert"}
        className={`relative flex gap-2.5 rounded-lg p-3 pr-9 text-white ${kind === "ok" ? "bg-ok-banner" : "bg-error-banner"}`}
      >
        <span className="mt-0.5 shrink-0">{glyph}</span>
        {/* Long texts scroll inside the box, so the close and action buttons stay in sight. */}
        <div className="flex max-h-[34vh] min-w-0 flex-1 flex-col gap-2 overflow-y-auto">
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
        className="flex w-full items-center justify-center rounded-lg border border-line bg-white px-4 py-2.5 text-sm font-semibold hover:bg-canvas"
      >
        {actionLabel}
      </button>
    </div>
  );
}

function Details({ summary, details }: { summary: string; details: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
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
  return (
    <div className="flex flex-col gap-1.5">
      <pre
        aria-label="Details"
        tabIndex={0}
        className="max-h-28 select-text overflow-y-auto focus-visible:outline-white whitespace-pre-wrap rounded-md bg-black/25 p-2 font-mono text-[10.5px] leading-snug [overflow-wrap:anywhere]"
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
  );
}
