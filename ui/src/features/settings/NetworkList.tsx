import type { WifiNetwork } from "../../bridge/types";

// The right-hand side of a scanned network's row.
export function networkDetails(network: WifiNetwork): string {
  const parts = [...network.bands, network.security].filter((part) => part !== "");
  const details = parts.length > 0 ? parts.join(" · ") : network.secure ? "secured" : "open";
  return network.current ? `connected · ${details}` : details;
}

export function NetworkList({
  networks,
  selected,
  onPick,
}: {
  networks: WifiNetwork[];
  selected: string;
  onPick: (network: WifiNetwork) => void;
}) {
  return (
    <ul aria-label="Nearby networks" className="max-h-[7rem] overflow-y-auto rounded-lg border border-line">
      {networks.map((network, index) => {
        const chosen = network.ssid === selected;
        return (
          <li key={`${network.ssid}-${index}`}>
            <button
              type="button"
              aria-pressed={chosen}
              onClick={() => onPick(network)}
              className={`flex w-full items-center gap-2 px-2.5 py-1.5 text-left text-xs ${
                chosen ? "bg-brand-tint font-semibold" : "hover:bg-canvas"
              }`}
            >
              <span className="min-w-0 flex-1 truncate">{network.ssid}</span>
              <span className="shrink-0 text-muted">{networkDetails(network)}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
