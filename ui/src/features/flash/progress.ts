import type { PhaseEvent } from "../../bridge/types";

export type ProgressVerb = "Flashing" | "Downloading";

export interface ProgressFigures {
  title: string;
  // Percent and step row belong to the write and verify steps of a flash.
  stepped: boolean;
  step: 1 | 2;
  barWidth: number;
  remaining: string;
  showSpeed: boolean;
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
  };
}

export function remainingText(etaSecs: number | null): string {
  if (etaSecs === null || !Number.isFinite(etaSecs)) return "";
  if (etaSecs < 45) return "less than a minute left";
  return `about ${Math.max(1, Math.round(etaSecs / 60))} min left`;
}
