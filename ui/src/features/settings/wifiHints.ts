import type { WifiNetwork, WifiScan } from "../../bridge/types";

export type WifiBand = "" | "bg" | "a";

// A network seen on one band only is pinned to it; one seen on both is left to
// the laptop, which picks the better band itself.
export function bandHint(network: Pick<WifiNetwork, "bands">): WifiBand {
  if (network.bands.length !== 1) return "";
  return network.bands[0] === "2.4 GHz" ? "bg" : "a";
}

// The words of a network name, whatever their order, case or separators.
export function ssidWords(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .split(/[\s._-]+/)
    .filter((word) => word !== "")
    .sort()
    .join("|");
}

export interface SsidHint {
  message: string;
  suggestion: string | null;
}

const NOT_SEEN = "Not seen nearby: check the spelling, or tick Hidden network if it does not broadcast its name.";

// Warns when the typed name was not seen in the last scan, and suggests the
// scanned name it most likely means.
export function ssidHint(name: string, hidden: boolean, scan: WifiScan | null): SsidHint | null {
  if (name === "" || hidden || !scan || scan.networks.length === 0) return null;
  const networks = scan.networks;
  if (networks.some((network) => network.ssid === name)) return null;
  const folded = name.trim().toLowerCase();
  const sameLetters = networks.find((network) => network.ssid.trim().toLowerCase() === folded);
  if (sameLetters) {
    const suggestion = sameLetters.ssid;
    return { message: `Not seen nearby. Did you mean “${suggestion}”? (capital letters or spaces differ)`, suggestion };
  }
  const words = ssidWords(name);
  const sameWords = words === "" ? undefined : networks.find((network) => ssidWords(network.ssid) === words);
  if (sameWords) {
    const suggestion = sameWords.ssid;
    return { message: `Not seen nearby. Did you mean “${suggestion}”? (same words, different order)`, suggestion };
  }
  return { message: NOT_SEEN, suggestion: null };
}

// The band to pin when a suggested name is taken: that of the first scanned
// network of that name.
export function bandOf(ssid: string, scan: WifiScan | null): WifiBand {
  const network = scan?.networks.find((entry) => entry.ssid === ssid);
  return network ? bandHint(network) : "";
}

// Only ASCII letters survive, at most two, upper-cased: u5s gives US.
export function countryInput(text: string): string {
  return text.replace(/[^A-Za-z]/g, "").slice(0, 2).toUpperCase();
}
