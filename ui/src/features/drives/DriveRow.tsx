import { CardSim, CircleCheck, HardDrive, Usb } from "lucide-react";

import { useEffect, useRef } from "react";

import type { Drive, WriteSpeed } from "../../bridge/types";
import { SpeedDot } from "./SpeedDot";

export function DriveRow({
  drive,
  selected,
  speed,
  locked,
  reveal,
  onClick,
}: {
  drive: Drive;
  selected: boolean;
  speed: WriteSpeed | null;
  // A flash is running: no drive may be picked.
  locked: boolean;
  // Scrolls the row into sight whenever this changes to something.
  reveal: string | null;
  onClick: () => void;
}) {
  const row = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (reveal) row.current?.scrollIntoView?.({ block: "nearest" });
  }, [reveal]);
  const Glyph = drive.is_sd ? CardSim : drive.is_usb ? Usb : HardDrive;
  // While a run holds the chosen stick, it stays in full sight and the others step back.
  const dimmed = !drive.eligible ? "opacity-55" : locked && !selected ? "opacity-50" : "";
  let detail = `${drive.device} · ${drive.size}`;
  if (drive.is_sd) detail += " · SD card";
  if (!drive.eligible && drive.reason) detail += ` · ${drive.reason}`;
  return (
    <li>
      <button
        ref={row}
        type="button"
        aria-pressed={selected}
        disabled={!drive.eligible || locked}
        title={drive.eligible ? undefined : drive.reason}
        onClick={onClick}
        className={`flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left disabled:cursor-not-allowed ${
          selected ? "border-brand bg-brand-tint" : "border-line bg-white enabled:hover:border-zinc-300"
        } ${dimmed}`}
      >
        <Glyph size={20} aria-hidden="true" className={selected ? "shrink-0 text-brand" : "shrink-0 text-muted"} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-[13px] font-medium leading-snug">{drive.description || drive.device}</span>
          <span className={`block truncate text-[11px] leading-snug ${selected ? "text-zinc-600" : "text-muted"}`}>{detail}</span>
        </span>
        {drive.eligible && <SpeedDot speed={speed} drive={drive} />}
        {drive.eligible && selected && <CircleCheck size={18} aria-hidden="true" className="shrink-0 text-brand" />}
      </button>
    </li>
  );
}
