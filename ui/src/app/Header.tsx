import { Flame, History, Settings } from "lucide-react";

export function Header({
  onSettings,
  settingsDisabled,
  onHistory,
}: {
  onSettings: () => void;
  settingsDisabled: boolean;
  onHistory: () => void;
}) {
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
        // WebKit leaves a clicked button unfocused; the view gives the focus back to the button that had it.
        onClick={(event) => {
          event.currentTarget.focus();
          onHistory();
        }}
        className="flex items-center gap-1 rounded-lg px-2 py-1.5 text-xs font-medium text-muted hover:bg-white hover:text-ink"
      >
        <History size={16} aria-hidden="true" />
        History
      </button>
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
