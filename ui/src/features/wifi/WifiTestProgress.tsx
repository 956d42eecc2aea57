import { LoaderCircle } from "lucide-react";

const STEPS = [
  ["scanning", "Find network"],
  ["connecting", "Connect"],
  ["restoring", "Restore your Wi-Fi"],
] as const;

function title(phase: string, ssid: string): string {
  if (phase === "scanning") return `Scanning for “${ssid}”…`;
  if (phase === "connecting") return `Connecting to “${ssid}”…`;
  return `Switching back to “${ssid}”…`;
}

// The running test: what it does now, and the three steps it goes through.
export function WifiTestProgress({ phase, ssid }: { phase: string; ssid: string }) {
  const heading = title(phase, ssid);
  // Any phase past connecting is the way back.
  const current = phase === "scanning" ? 0 : phase === "connecting" ? 1 : 2;
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-line bg-white p-3 text-xs">
      <p role="status" className="flex items-center gap-2 font-medium">
        <LoaderCircle size={14} aria-hidden="true" className="shrink-0 animate-spin text-brand" />
        {heading}
      </p>
      <div role="progressbar" aria-label={heading} className="relative h-1.5 overflow-hidden rounded-full bg-zinc-100">
        <div className="h-full w-1/3 rounded-full bg-brand animate-indeterminate motion-reduce:w-full motion-reduce:animate-none motion-reduce:opacity-25" />
      </div>
      <ol className="flex justify-between gap-2">
        {STEPS.map(([key, label], index) => {
          const tone =
            index < current ? "text-emerald-600" : index === current ? "font-semibold text-ink" : "text-zinc-400";
          const dot =
            index < current
              ? "bg-emerald-500"
              : index === current
                ? "bg-amber-500 animate-pulse motion-reduce:animate-none"
                : "bg-zinc-300";
          return (
            <li key={key} aria-current={index === current ? "step" : undefined} className={`flex items-center gap-1.5 ${tone}`}>
              <span aria-hidden="true" className={`h-2 w-2 rounded-full ${dot}`} />
              {label}
            </li>
          );
        })}
      </ol>
    </div>
  );
}
