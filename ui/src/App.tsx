import { Flame, Settings } from "lucide-react";

// The empty screen, the same markup index.html paints before this script runs.
export function App() {
  return (
    <div className="flex min-h-screen flex-col gap-4 bg-canvas p-4 text-ink">
      <header className="flex items-center gap-3">
        <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-brand text-white">
          <Flame size={20} aria-hidden="true" />
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="text-base font-semibold leading-tight">Brenlowe Kiln Press</h1>
          <p className="text-xs text-muted">Approved images · removable media · never dd</p>
        </div>
        <button type="button" className="rounded-md p-2 text-muted" aria-label="Install settings" title="Install settings">
          <Settings size={18} aria-hidden="true" />
        </button>
      </header>
      <section className="flex flex-col gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted">Approved image</h2>
        <ul className="flex flex-col gap-2"></ul>
      </section>
      <section className="flex flex-col gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted">Target drive</h2>
        <p className="rounded-lg border border-dashed border-line p-4 text-center text-sm text-muted">
          No removable drives found. Insert an SD card or USB key and Rescan.
        </p>
        <p className="text-[11px] leading-snug text-muted">
          Burn speed: <span className="text-emerald-500">● High ≥30 MB/s</span> ·{" "}
          <span className="text-amber-500">● Standard 10–29.9</span> · <span className="text-red-500">● Slow &lt;10</span>.
          Grey until measured during the write; A2 runtime performance is a separate card rating.
        </p>
      </section>
      <footer className="mt-auto">
        <button
          type="button"
          disabled
          className="flex w-full items-center justify-center gap-2 rounded-lg bg-brand px-4 py-3 text-sm font-semibold text-white disabled:opacity-50"
        >
          <Flame size={16} aria-hidden="true" />
          Flash SD / USB
        </button>
      </footer>
    </div>
  );
}
