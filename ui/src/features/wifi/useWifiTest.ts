import { useEffect, useRef, useState } from "react";

import { wifiTest } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import { onWifiTestPhase } from "../../bridge/events";
import type { WifiTestResult } from "../../bridge/types";

// The page stops waiting after this, whatever the back end is doing.
const WIFI_TEST_LIMIT_MS = 45_000;

type TestState =
  | { kind: "idle" }
  | { kind: "confirm" }
  | { kind: "running"; phase: string; ssid: string }
  | { kind: "done"; result: WifiTestResult; accepted: boolean };

export type SaveState = "" | "saving" | "saved" | "failed";

// One widget's Wi-Fi test: asked first, run on the back end with the phases
// it reports, cut short after 45 seconds, and the network saved on request.
// A new name or password makes an offer or a result stale; a running test goes on.
export function useWifiTest(ssid: string, psk: string, onSaveNow: () => Promise<unknown>) {
  const [state, setState] = useState<TestState>({ kind: "idle" });
  const [save, setSave] = useState<SaveState>("");
  const [inputs, setInputs] = useState({ ssid, psk });
  const runNumber = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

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

  return {
    state,
    save,
    ask: () => setState({ kind: "confirm" }),
    cancel: () => setState({ kind: "idle" }),
    run,
    accept: () => setState((old) => (old.kind === "done" ? { ...old, accepted: true } : old)),
    saveNetwork,
  };
}
