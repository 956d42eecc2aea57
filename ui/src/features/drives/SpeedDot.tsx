import type { Drive, WriteSpeed } from "../../bridge/types";
import { speedLabel } from "./driveWords";

const tierColour: Record<string, string> = { high: "bg-emerald-500", standard: "bg-amber-500" };

// The measured write speed of `drive`, as a coloured dot.
export function SpeedDot({ speed, drive }: { speed: WriteSpeed | null; drive: Pick<Drive, "is_sd" | "is_usb"> | undefined }) {
  const label = speed ? `${speedLabel(speed, drive)} · ${speed.mbps.toFixed(1)} MB/s` : "Speed not measured yet";
  const colour = speed ? (tierColour[speed.tier] ?? "bg-red-500") : "bg-zinc-500";
  return <span role="img" aria-label={label} title={label} className={`inline-block h-2.5 w-2.5 shrink-0 rounded-full ${colour}`} />;
}
