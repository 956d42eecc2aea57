import { Flame, History, Settings } from "lucide-react";

const iconButton =
  "shrink-0 rounded-lg p-1.5 text-muted hover:bg-white hover:text-ink disabled:cursor-not-allowed disabled:opacity-40";

// The title and subtitle on one line each, beside two buttons named by their
// glyphs; a window narrower than the smallest one cuts the subtitle short.
export function Header({
  className,
  onSettings,
  settingsDisabled,
  onHistory,
}: {
  className: string;
  onSettings: () => void;
  settingsDisabled: boolean;
  onHistory: () => void;
}) {
  return (
    <header className="px-4 pb-1.5 pt-3">
      <div className={`${className} flex items-center gap-2`}>
        <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-brand text-white">
          <Flame size={20} aria-hidden="true" />
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="text-base font-semibold leading-tight">Brenlowe Kiln Press</h1>
          <p className="truncate text-xs text-muted max-[440px]:text-[11px]">Approved images · removable media · never dd</p>
        </div>
        {/* The glyphs line up with the column's edge; their padding reaches past it. */}
        <div className="-mr-1.5 flex shrink-0">
          <button
            type="button"
            // WebKit leaves a clicked button unfocused; the view gives the focus back to the button that had it.
            onClick={(event) => {
              event.currentTarget.focus();
              onHistory();
            }}
            aria-label="History"
            title="History"
            className={iconButton}
          >
            <History size={18} aria-hidden="true" />
          </button>
          <button
            type="button"
            onClick={onSettings}
            disabled={settingsDisabled}
            aria-label="Install settings"
            title="Install settings"
            className={iconButton}
          >
            <Settings size={18} aria-hidden="true" />
          </button>
        </div>
      </div>
    </header>
  );
}
