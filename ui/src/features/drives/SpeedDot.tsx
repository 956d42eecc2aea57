import type { WriteSpeed } from "../../bridge/types";

const tierColour: Record<string, string> = { high: "bg-emerald-500", standard: "bg-amber-500" };

export function SpeedDot({ speed }: { speed: WriteSpeed | null }) {
  const label = speed ? `${speed.label} · ${speed.mbps.toFixed(1)} MB/s` : "Speed not measured yet";
  const colour = speed ? (tierColour[speed.tier] ?? "bg-red-500") : "bg-zinc-500";
  return <span role="img" aria-label={label} title={label} className={`inline-block h-2.5 w-2.5 shrink-0 rounded-full ${colour}`} />;
}
