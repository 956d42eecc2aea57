import { RefreshCw } from "lucide-react";

import type { Drive, WriteSpeed } from "../../bridge/types";
import { SectionHeader } from "../../components/SectionHeader";
import { DriveRow } from "./DriveRow";
import { SpeedLegend } from "./SpeedLegend";

export function DriveSection({
  drives,
  scanning,
  selectedDevice,
  speed,
  locked,
  revealSelectedFor,
  onPick,
  onRescan,
}: {
  drives: Drive[];
  scanning: boolean;
  selectedDevice: string | null;
  speed: WriteSpeed | null;
  // A flash or a check holds the stick: no other may be picked, nor the list rescanned.
  locked: boolean;
  // The progress panel or a result banner has taken room from the list: keep
  // the chosen stick in sight each time this footer state changes.
  revealSelectedFor: string | null;
  onPick: (drive: Drive) => void;
  onRescan: () => void;
}) {
  return (
    <section aria-labelledby="drives-heading" className="flex flex-col gap-2">
      <SectionHeader id="drives-heading" title="Target drive">
        <button
          type="button"
          onClick={onRescan}
          disabled={locked}
          className="flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[11px] font-medium text-muted hover:bg-zinc-100 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <RefreshCw size={12} aria-hidden="true" className={scanning ? "animate-spin" : ""} />
          Rescan
        </button>
      </SectionHeader>
      {drives.length === 0 ? (
        <p className="rounded-lg border border-dashed border-line p-4 text-center text-sm text-muted">
          {scanning ? "Scanning…" : "No removable drives found. Insert an SD card or USB key and Rescan."}
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {drives.map((drive) => (
            <DriveRow
              key={drive.device}
              drive={drive}
              selected={drive.device === selectedDevice}
              speed={drive.device === selectedDevice ? speed : null}
              locked={locked}
              reveal={drive.device === selectedDevice ? revealSelectedFor : null}
              onClick={() => onPick(drive)}
            />
          ))}
        </ul>
      )}
      <SpeedLegend />
    </section>
  );
}
