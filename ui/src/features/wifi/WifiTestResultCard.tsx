import { CircleCheck, CircleX, TriangleAlert, Wifi } from "lucide-react";

import type { WifiTestOutcome, WifiTestResult } from "../../bridge/types";
import { inPlatformWords, platformWords } from "../../lib/platformWords";
import type { SaveState } from "./useWifiTest";

const OUTCOMES: Record<WifiTestOutcome, { tone: "success" | "danger" | "warning"; title: string; saveAnyway: boolean }> = {
  success: { tone: "success", title: "Connected", saveAnyway: false },
  wrong_password: { tone: "danger", title: "Wrong password", saveAnyway: false },
  error: { tone: "danger", title: "Test failed", saveAnyway: true },
  not_in_range: { tone: "warning", title: "Network not in range", saveAnyway: true },
  timeout: { tone: "warning", title: "No answer", saveAnyway: true },
};

const TONES = {
  success: { box: "border-emerald-200 bg-emerald-50", glyph: <CircleCheck size={16} aria-hidden="true" className="text-success" /> },
  danger: { box: "border-red-200 bg-red-50", glyph: <CircleX size={16} aria-hidden="true" className="text-danger" /> },
  warning: { box: "border-amber-200 bg-amber-50", glyph: <TriangleAlert size={16} aria-hidden="true" className="text-amber-600" /> },
};

const smallButton =
  "rounded-md border border-line bg-white px-2 py-1 text-xs font-medium text-ink hover:bg-canvas disabled:cursor-not-allowed disabled:opacity-60";

// The outcome of a test with what the user can do next.
export function WifiTestResultCard({
  result,
  ssid,
  accepted,
  remember,
  save,
  onSaveAnyway,
  onSaveNetwork,
  onTryAgain,
}: {
  result: WifiTestResult;
  ssid: string;
  accepted: boolean;
  remember: boolean;
  save: SaveState;
  onSaveAnyway: () => void;
  onSaveNetwork: () => void;
  onTryAgain: () => void;
}) {
  const outcome = OUTCOMES[result.outcome] ?? OUTCOMES.error;
  const tone = TONES[outcome.tone];
  const success = result.outcome === "success";
  const words = platformWords();
  return (
    <div role="status" className={`flex flex-col gap-2 rounded-lg border p-3 text-xs ${tone.box}`}>
      <p className="flex items-center gap-2 text-sm font-semibold">
        {tone.glyph}
        {accepted ? "Saved — not verified" : outcome.title}
      </p>
      <p className="[overflow-wrap:anywhere]">
        {accepted ? `“${ssid}” and its password will be tried during the install.` : inPlatformWords(result.message)}
      </p>
      {result.previous && result.restored === true && (
        <p className="flex items-center gap-1.5 text-muted">
          <Wifi size={12} aria-hidden="true" />
          {words.yourComputer} is back on “{result.previous}”.
        </p>
      )}
      {result.previous && result.restored === false && (
        <p className="font-medium text-amber-700">
          Could not switch back to “{result.previous}”. Pick it in {words.networkMenu}.
        </p>
      )}
      {success && !remember && <p className="text-muted">Used for this burn. Tick “Remember these settings” to keep it.</p>}
      {save === "failed" && (
        <p className="text-danger">Could not save to {words.theSecretStore}. Try Save at the bottom.</p>
      )}
      <div className="flex flex-wrap gap-2">
        {success && remember && (
          <button type="button" onClick={onSaveNetwork} disabled={save === "saving" || save === "saved"} className={smallButton}>
            {save === "saving" ? "Saving…" : save === "saved" ? `Saved to ${words.secretStore}` : "Save this network"}
          </button>
        )}
        {outcome.saveAnyway && !accepted && (
          <button type="button" onClick={onSaveAnyway} className={smallButton}>
            Save anyway
          </button>
        )}
        <button type="button" onClick={onTryAgain} className={smallButton}>
          Try again
        </button>
      </div>
    </div>
  );
}
