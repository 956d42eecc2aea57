import { Trash2 } from "lucide-react";

import { secondaryButton } from "../../components/buttons";
import { platformWords } from "../../lib/platformWords";
import { useScrub } from "./useScrub";

// Wipes the settings file (and so the secrets) from a stick already written.
export function ScrubBox({ device }: { device: string | null }) {
  const { result, failed, running, scrub } = useScrub();
  return (
    <section className="flex flex-col gap-2 rounded-lg border border-line bg-canvas p-3">
      <h3 className="text-sm font-semibold">Remove secrets from a stick</h3>
      <p className="text-xs text-muted">
        After installing, put the stick back in {platformWords().thisComputer} and wipe the settings file from it.
      </p>
      <button
        type="button"
        disabled={device === null || running}
        onClick={() => device !== null && void scrub(device)}
        className={`${secondaryButton} disabled:cursor-not-allowed disabled:opacity-50`}
      >
        <Trash2 size={14} aria-hidden="true" />
        {device === null ? "Select the stick on the main screen first" : `Remove secrets from ${device}`}
      </button>
      <p role="status" className={`select-text text-xs ${failed ? "text-danger" : "text-ink"}`}>
        {result}
      </p>
    </section>
  );
}
