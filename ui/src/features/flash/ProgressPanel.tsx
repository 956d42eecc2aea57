import { LoaderCircle } from "lucide-react";
import { useEffect, useRef } from "react";

import type { Drive, PhaseEvent, WriteSpeed } from "../../bridge/types";
import { inPlatformWords } from "../../lib/platformWords";
import { SpeedDot } from "../drives";
import { progressFigures, statusWithoutPercent, type ProgressVerb } from "./progress";

// A run in progress. It takes the focus when it appears (the button that
// started the run is gone), so the reader lands on what is happening.
export function ProgressPanel({
  verb,
  percent,
  statusLine,
  speed,
  phase,
  drive,
}: {
  verb: ProgressVerb;
  percent: number | null;
  statusLine: string;
  speed: WriteSpeed | null;
  phase: PhaseEvent | null;
  // The drive being written or read, which the speed is measured on.
  drive?: Pick<Drive, "is_sd" | "is_usb">;
}) {
  const figures = progressFigures(verb, percent, phase);
  const indeterminate = percent === null;
  const title = useRef<HTMLSpanElement>(null);
  useEffect(() => title.current?.focus(), []);
  // The percent shows once: beside its step, or in the title of a download or a check.
  const percentShown = figures.stepped || verb !== "Flashing";
  const stepPercent = (step: 1 | 2) => (figures.step === step && percent !== null ? ` ${percent}%` : "");
  return (
    <div className="flex flex-col gap-1.5 animate-pop-in motion-reduce:animate-none">
      <div className="flex items-center gap-2 text-sm">
        <LoaderCircle size={16} aria-hidden="true" className="shrink-0 animate-spin text-brand" />
        <span ref={title} tabIndex={-1} className="font-medium focus:outline-none">
          {figures.title}
        </span>
        <span className="ml-auto flex items-center gap-2 text-xs tabular-nums text-muted">
          {figures.remaining && <span>{figures.remaining}</span>}
          {figures.showSpeed && speed && (
            <span className="flex items-center gap-1.5">
              <SpeedDot speed={speed} drive={drive} />
              {speed.mbps.toFixed(1)} MB/s
            </span>
          )}
        </span>
      </div>
      <div
        role="progressbar"
        aria-label={figures.title}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        aria-valuetext={figures.valueText}
        className="relative h-2 overflow-hidden rounded-full bg-zinc-100"
      >
        <div
          style={{ width: `${figures.barWidth}%` }}
          className={`h-full rounded-full bg-brand ${
            indeterminate
              ? "animate-indeterminate motion-reduce:!w-full motion-reduce:animate-none motion-reduce:opacity-25"
              : "transition-[width] duration-500 motion-reduce:transition-none"
          }`}
        />
        {figures.stepped && <div className="absolute inset-y-0 left-1/2 w-px bg-white" />}
      </div>
      {figures.stepped && (
        // Each step's percent sits under its own half of the bar.
        <div className="grid grid-cols-2 text-[11px] tabular-nums text-muted">
          <span className={figures.step === 1 ? "font-semibold text-ink" : ""}>1 · Write{stepPercent(1)}</span>
          <span className={`text-right ${figures.step === 2 ? "font-semibold text-ink" : ""}`}>2 · Verify{stepPercent(2)}</span>
        </div>
      )}
      <p aria-live="polite" className="truncate text-xs text-muted">
        {inPlatformWords(statusWithoutPercent(statusLine, percentShown ? percent : null))}
      </p>
    </div>
  );
}
