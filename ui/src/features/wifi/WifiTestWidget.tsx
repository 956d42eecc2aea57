import { WifiOff } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { wifiTest } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import { onWifiTestPhase } from "../../bridge/events";
import type { WifiTestResult } from "../../bridge/types";
import { WifiTestProgress } from "./WifiTestProgress";
import { WifiTestResultCard, type SaveState } from "./WifiTestResultCard";

// The page stops waiting after this, whatever the back end is doing.
export const WIFI_TEST_LIMIT_MS = 45_000;

type TestState =
  | { kind: "idle" }
  | { kind: "confirm" }
  | { kind: "running"; phase: string; ssid: string }
  | { kind: "done"; result: WifiTestResult; accepted: boolean };

const smallButton =
  "flex items-center gap-1.5 rounded-md border border-line bg-white px-2 py-1 text-xs font-medium text-ink hover:bg-canvas disabled:cursor-not-allowed disabled:opacity-50";

// Tests the Wi-Fi name and password on this Mac after the user agrees to lose
// the current network for a moment. It stores nothing itself.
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
  const [state, setState] = useState<TestState>({ kind: "idle" });
  const [save, setSave] = useState<SaveState>("");
  const [inputs, setInputs] = useState({ ssid, psk });
  const runNumber = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  // A new name or password makes an offer or a result stale; a running test goes on.
  if (inputs.ssid !== ssid || inputs.psk !== psk) {
    setInputs({ ssid, psk });
    if (state.kind === "confirm" || state.kind === "done") setState({ kind: "idle" });
    setSave("");
  }

  useEffect(
    () =>
      onWifiTestPhase(({ phase, ssid }) =>
        setState((old) => (old.kind === "running" ? { kind: "running", phase, ssid } : old)),
      ),
    [],
  );

  useEffect(
    () => () => {
      runNumber.current += 1;
      clearTimeout(timer.current);
    },
    [],
  );

  const run = async () => {
    const thisRun = ++runNumber.current;
    const tested = ssid;
    setSave("");
    setState({ kind: "running", phase: "scanning", ssid: tested });
    clearTimeout(timer.current);
    const timedOut = new Promise<WifiTestResult>((resolve) => {
      timer.current = setTimeout(
        () => resolve({ outcome: "timeout", message: `“${tested}” did not answer. Try again.`, previous: null, restored: null }),
        WIFI_TEST_LIMIT_MS,
      );
    });
    const answered = wifiTest(tested, psk).catch(
      (reason): WifiTestResult => ({
        outcome: "error",
        message: `The test failed: ${errorText(reason)}`,
        previous: null,
        restored: null,
      }),
    );
    const result = await Promise.race([answered, timedOut]);
    if (thisRun !== runNumber.current) return;
    clearTimeout(timer.current);
    setState({ kind: "done", result, accepted: false });
  };

  const saveNetwork = async () => {
    setSave("saving");
    try {
      await onSaveNow();
      setSave("saved");
    } catch {
      setSave("failed");
    }
  };

  if (state.kind === "running") return <WifiTestProgress phase={state.phase} ssid={state.ssid} />;

  if (state.kind === "done") {
    return (
      <WifiTestResultCard
        result={state.result}
        ssid={ssid}
        accepted={state.accepted}
        remember={remember}
        save={save}
        onSaveAnyway={() => setState({ ...state, accepted: true })}
        onSaveNetwork={saveNetwork}
        onTryAgain={() => setState({ kind: "confirm" })}
      />
    );
  }

  return (
    <div className="flex flex-col gap-2">
      <button
        type="button"
        onClick={() => setState({ kind: "confirm" })}
        disabled={ssid === "" || state.kind === "confirm"}
        className={`${smallButton} self-start`}
      >
        <WifiOff size={12} aria-hidden="true" />
        Test connection
      </button>
      {state.kind === "confirm" && (
        <div className="flex flex-col gap-2 rounded-lg border border-line bg-white p-3 text-xs">
          <p>
            Testing joins “{ssid}” from this Mac, which briefly drops its current Wi-Fi, then switches back (about 20
            seconds at most). Continue?
          </p>
          <div className="flex gap-2">
            <button type="button" onClick={() => setState({ kind: "idle" })} className={smallButton}>
              Cancel
            </button>
            <button type="button" onClick={() => void run()} className={smallButton}>
              Test
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
