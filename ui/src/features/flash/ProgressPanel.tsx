import { LoaderCircle } from "lucide-react";

import type { PhaseEvent, WriteSpeed } from "../../bridge/types";
import { SpeedDot } from "../drives/SpeedDot";
import { progressFigures, statusWithoutPercent, type ProgressVerb } from "./progress";

export function ProgressPanel({
  verb,
  percent,
  statusLine,
  speed,
  phase,
}: {
  verb: ProgressVerb;
  percent: number | null;
  statusLine: string;
  speed: WriteSpeed | null;
  phase: PhaseEvent | null;
}) {
  const figures = progressFigures(verb, percent, phase);
  const indeterminate = percent === null;
  const percentInTitle = figures.stepped || verb !== "Flashing";
  return (
    <div className="flex flex-col gap-1.5 animate-pop-in motion-reduce:animate-none">
      <div className="flex items-center gap-2 text-sm">
        <LoaderCircle size={16} aria-hidden="true" className="shrink-0 animate-spin text-brand" />
        <span className="font-medium">{figures.title}</span>
        {figures.stepped && percent !== null && <span className="tabular-nums text-muted">{percent}%</span>}
        {!figures.stepped && figures.remaining && (
          <span className="ml-auto text-xs text-muted">{figures.remaining}</span>
        )}
        {figures.showSpeed && speed && (
          <span className="ml-auto flex items-center gap-1.5 text-xs tabular-nums text-muted">
            <SpeedDot speed={speed} />
            {speed.mbps.toFixed(1)} MB/s
          </span>
        )}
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
        <div className="flex items-center justify-between text-[11px] text-muted">
          <span className={figures.step === 1 ? "font-semibold text-ink" : ""}>1 · Write</span>
          <span>{figures.remaining}</span>
          <span className={figures.step === 2 ? "font-semibold text-ink" : ""}>2 · Verify</span>
        </div>
      )}
      <p aria-live="polite" className="truncate text-xs text-muted">
        {statusWithoutPercent(statusLine, percentInTitle ? percent : null)}
      </p>
    </div>
  );
}
