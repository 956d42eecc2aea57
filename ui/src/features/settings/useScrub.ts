import { useState } from "react";

import { scrubConfig } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";

// Wiping the settings file from a stick: what the back end said, and whether it failed.
export function useScrub() {
  const [result, setResult] = useState("");
  const [failed, setFailed] = useState(false);
  const [running, setRunning] = useState(false);

  const scrub = async (device: string) => {
    setRunning(true);
    try {
      setResult(await scrubConfig(device));
      setFailed(false);
    } catch (reason) {
      setResult(errorText(reason));
      setFailed(true);
    } finally {
      setRunning(false);
    }
  };

  return { result, failed, running, scrub };
}
