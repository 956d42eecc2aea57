import { useCallback, useState } from "react";

import { wifiScan } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import type { WifiScan } from "../../bridge/types";

export interface WifiScanState {
  result: WifiScan | null;
  scanning: boolean;
  error: string;
  scan: () => void;
}

// The last scan stays when a later one fails, so the list does not vanish.
export function useWifiScan(): WifiScanState {
  const [result, setResult] = useState<WifiScan | null>(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState("");

  const scan = useCallback(() => {
    setScanning(true);
    setError("");
    wifiScan()
      .then(setResult)
      .catch((reason: unknown) => setError(`Could not scan: ${errorText(reason)}. Type the network name instead.`))
      .finally(() => setScanning(false));
  }, []);

  return { result, scanning, error, scan };
}
