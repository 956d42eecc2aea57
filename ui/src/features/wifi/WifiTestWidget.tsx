import { WifiOff } from "lucide-react";

import { platformWords } from "../../lib/platformWords";
import { useWifiTest } from "./useWifiTest";
import { WifiTestProgress } from "./WifiTestProgress";
import { WifiTestResultCard } from "./WifiTestResultCard";

const smallButton =
  "flex items-center gap-1.5 rounded-md border border-line bg-white px-2 py-1 text-xs font-medium text-ink hover:bg-canvas disabled:cursor-not-allowed disabled:opacity-50";

// Tests the Wi-Fi name and password on this computer after the user agrees
// to lose the current network for a moment. It stores nothing itself.
export function WifiTestWidget({
  ssid,
  psk,
  remember,
  onSaveNow,
}: {
  ssid: string;
  psk: string;
  remember: boolean;
  onSaveNow: () => Promise<unknown>;
}) {
  const test = useWifiTest(ssid, psk, onSaveNow);
  const { state } = test;

  if (state.kind === "running") return <WifiTestProgress phase={state.phase} ssid={state.ssid} />;

  if (state.kind === "done") {
    return (
      <WifiTestResultCard
        result={state.result}
        ssid={ssid}
        accepted={state.accepted}
        remember={remember}
        save={test.save}
        onSaveAnyway={test.accept}
        onSaveNetwork={() => void test.saveNetwork()}
        onTryAgain={test.ask}
      />
    );
  }

  return (
    <div className="flex flex-col gap-2">
      <button
        type="button"
        onClick={test.ask}
        disabled={ssid === "" || state.kind === "confirm"}
        className={`${smallButton} self-start`}
      >
        <WifiOff size={12} aria-hidden="true" />
        Test connection
      </button>
      {state.kind === "confirm" && (
        <div className="flex flex-col gap-2 rounded-lg border border-line bg-white p-3 text-xs">
          <p>
            Testing joins “{ssid}” from {platformWords().thisComputer}, which briefly drops its current Wi-Fi, then
            switches back (about 20 seconds at most). Continue?
          </p>
          <div className="flex gap-2">
            <button type="button" onClick={test.cancel} className={smallButton}>
              Cancel
            </button>
            <button type="button" onClick={() => void test.run()} className={smallButton}>
              Test
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
