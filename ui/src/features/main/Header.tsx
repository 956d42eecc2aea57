import { Flame, Settings } from "lucide-react";

export function Header({ onSettings, settingsDisabled }: { onSettings: () => void; settingsDisabled: boolean }) {
  return (
    <header className="flex items-center gap-3 px-4 pb-1.5 pt-3">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-brand text-white">
        <Flame size={20} aria-hidden="true" />
      </div>
      <div className="min-w-0 flex-1">
        <h1 className="text-base font-semibold leading-tight">Brenlowe Kiln Press</h1>
        <p className="text-xs text-muted">Approved images · removable media · never dd</p>
      </div>
      <button
        type="button"
        onClick={onSettings}
        disabled={settingsDisabled}
        aria-label="Install settings"
        title="Install settings"
        className="rounded-lg p-2 text-muted hover:bg-white hover:text-ink disabled:cursor-not-allowed disabled:opacity-40"
      >
        <Settings size={18} aria-hidden="true" />
      </button>
    </header>
  );
}
