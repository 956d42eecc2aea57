import type { Prefs } from "../../bridge/types";

type Mode = Prefs["mode"];

const MODES: { value: Mode; text: string }[] = [
  { value: "attended", text: "Attended" },
  { value: "unattended", text: "Unattended" },
];

// Two buttons side by side, the chosen one pressed.
export function ModeSwitch({ mode, onChange, label }: { mode: Mode; onChange: (mode: Mode) => void; label: string }) {
  return (
    <div role="group" aria-label={label} className="flex rounded-lg border border-line bg-canvas p-0.5">
      {MODES.map(({ value, text }) => (
        <button
          key={value}
          type="button"
          aria-pressed={mode === value}
          onClick={() => onChange(value)}
          className={`flex-1 rounded-md px-3 py-1.5 text-sm font-medium ${
            mode === value ? "bg-white text-ink shadow-sm" : "text-muted hover:text-ink"
          }`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
