import { RadioTower } from "lucide-react";
import { useEffect, useRef } from "react";

import type { AdoptionStatus } from "../../bridge/types";

const STEPS = [
  ["prepared", "Card ready"],
  ["booted", "Booted"],
  ["network", "Ethernet"],
  ["tailnet", "Tailnet"],
  ["ssh_ready", "SSH"],
  ["healthy", "Online"],
] as const;

export function AdoptionPanel({
  enrollmentId,
  status,
  waiting,
  revealFor,
}: {
  enrollmentId: string;
  status: AdoptionStatus | null;
  waiting: boolean;
  // A registration just made appears below the drives, likely below the
  // fold: the panel scrolls into sight whenever this changes to something.
  revealFor: string | null;
}) {
  const panel = useRef<HTMLElement>(null);
  useEffect(() => {
    if (revealFor) panel.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [revealFor, enrollmentId]);
  const stage = status?.stage ?? "prepared";
  const healthy = stage === "healthy";
  // An unknown stage reaches no step.
  const reached = STEPS.findIndex(([key]) => key === stage);
  const fill = healthy ? "bg-emerald-500" : "bg-brand";
  return (
    <section
      ref={panel}
      aria-labelledby="adoption-heading"
      className="flex flex-col gap-2.5 rounded-lg border border-line bg-white p-3 animate-pop-in motion-reduce:animate-none"
    >
      <div className="flex items-center gap-2">
        <RadioTower size={16} aria-hidden="true" className={healthy ? "text-success" : "text-brand"} />
        <h2 id="adoption-heading" className="flex-1 text-sm font-semibold">
          First-boot call-home
        </h2>
        <code className="select-text font-mono text-[10.5px] text-muted">{enrollmentId.slice(0, 8)}</code>
      </div>
      <ol className="grid grid-cols-6 gap-1">
        {STEPS.map(([key, label], index) => {
          const done = index <= reached;
          return (
            <li key={key} aria-label={`${label}: ${done ? "reached" : "not yet"}`} className="flex flex-col items-center gap-1">
              <span className={`h-2.5 w-2.5 rounded-full ${done ? fill : "bg-zinc-200"}`} />
              <span className="text-center text-[10px] leading-tight text-muted">{label}</span>
            </li>
          );
        })}
      </ol>
      {waiting && (
        <p className="text-xs text-muted">
          Waiting for the wired Pi to report in; Kiln checks securely every 5 seconds.
        </p>
      )}
      {healthy && (
        <p className="text-xs font-medium text-success">Online · tailnet and fleet SSH access confirmed by the device.</p>
      )}
    </section>
  );
}
