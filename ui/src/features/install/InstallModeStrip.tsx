import { TriangleAlert } from "lucide-react";

import type { Prefs } from "../../bridge/types";
import { ModeSwitch } from "../../components/ModeSwitch";

// Attended or unattended for the settings image, with what is still missing.
export function InstallModeStrip({
  mode,
  onMode,
  canSwitch,
  readiness,
  onSettings,
  settingsDisabled,
}: {
  mode: Prefs["mode"];
  onMode: (mode: Prefs["mode"]) => void;
  canSwitch: boolean;
  readiness: string | null;
  onSettings: () => void;
  // A run is using the settings: they stay as they are until it ends.
  settingsDisabled: boolean;
}) {
  return (
    <section aria-label="Install" className="flex flex-col gap-1.5 rounded-lg border border-line bg-white p-3">
      <div className="flex items-center gap-2">
        <span className="text-sm font-semibold">Install</span>
        <ModeSwitch label="Install mode" mode={mode} onChange={onMode} disabled={!canSwitch} compact />
        <button
          type="button"
          onClick={onSettings}
          disabled={settingsDisabled}
          className="ml-auto rounded text-xs font-medium text-brand underline-offset-2 enabled:hover:underline disabled:cursor-not-allowed disabled:opacity-50"
        >
          Settings
        </button>
      </div>
      {readiness && (
        <p className="flex items-center gap-1.5 text-xs text-amber-700">
          <TriangleAlert size={14} aria-hidden="true" className="shrink-0" />
          {readiness}
        </p>
      )}
      {mode === "attended" && (
        <p className="text-xs text-muted">The installer will ask for the disk passphrase and your account.</p>
      )}
    </section>
  );
}
