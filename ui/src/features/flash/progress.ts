import type { PhaseEvent } from "../../bridge/types";

export type ProgressVerb = "Flashing" | "Downloading" | "Checking";

export interface ProgressFigures {
  title: string;
  // Percent and step row belong to the write and verify steps of a flash.
  stepped: boolean;
  step: 1 | 2;
  barWidth: number;
  remaining: string;
  showSpeed: boolean;
  // What a screen reader hears for the bar, e.g. "Writing 25 %, step 1 of 2".
  valueText: string | undefined;
}

// The write and verify steps share one bar: write fills its first half,
// verify the second, so the bar never runs backwards between steps.
export function progressFigures(verb: ProgressVerb, percent: number | null, phase: PhaseEvent | null): ProgressFigures {
  if (verb === "Downloading") {
    return {
      title: percent === null ? "Downloading…" : `Downloading… ${percent}%`,
      stepped: false,
      step: 1,
      barWidth: percent ?? 33,
      remaining: "",
      showSpeed: false,
      valueText: percent === null ? undefined : `Downloading ${percent} %`,
    };
  }
  // A check is a flash's verify step alone: one bar of its own, never stepped.
  if (verb === "Checking") {
    return {
      title: percent === null ? "Checking the stick…" : `Checking the stick… ${percent}%`,
      stepped: false,
      step: 2,
      barWidth: percent ?? 33,
      remaining: remainingText(phase?.eta_secs ?? null),
      showSpeed: false,
      valueText: percent === null ? undefined : `Checking ${percent} %`,
    };
  }
  if (phase?.phase === "prepare") {
    return {
      title: "Preparing your install settings…",
      stepped: false,
      step: 1,
      barWidth: percent ?? 33,
      remaining: "",
      showSpeed: true,
      valueText: percent === null ? undefined : `Preparing ${percent} %`,
    };
  }
  const step = phase?.phase === "verify" ? 2 : 1;
  const half = percent === null ? null : Math.round(percent / 2);
  return {
    title: step === 1 ? "Step 1 of 2 — Writing" : "Step 2 of 2 — Verifying",
    stepped: true,
    step,
    barWidth: half === null ? 33 : step === 1 ? half : 50 + half,
    remaining: remainingText(phase?.eta_secs ?? null),
    showSpeed: step === 1,
    valueText: percent === null ? undefined : `${step === 1 ? "Writing" : "Verifying"} ${percent} %, step ${step} of 2`,
  };
}

export function remainingText(etaSecs: number | null): string {
  if (etaSecs === null || !Number.isFinite(etaSecs)) return "";
  if (etaSecs < 45) return "less than a minute left";
  return `about ${Math.max(1, Math.round(etaSecs / 60))} min left`;
}

// The back end's line often ends with the percent the panel already shows.
export function statusWithoutPercent(line: string, percent: number | null): string {
  if (percent === null) return line;
  const suffix = ` ${percent}%`;
  return line.endsWith(suffix) ? line.slice(0, -suffix.length) : line;
}
