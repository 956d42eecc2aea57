import type { Prefs } from "../bridge/types";

type Mode = Prefs["mode"];

const MODES: { value: Mode; text: string }[] = [
  { value: "attended", text: "Attended" },
  { value: "unattended", text: "Unattended" },
];

// Attended or unattended: two buttons side by side, the chosen one pressed.
// `compact` fits it into a line of the main screen.
export function ModeSwitch({
  mode,
  onChange,
  label,
  disabled = false,
  compact = false,
}: {
  mode: Mode;
  onChange: (mode: Mode) => void;
  label: string;
  disabled?: boolean;
  compact?: boolean;
}) {
  const size = compact ? "px-2.5 py-1 text-xs" : "flex-1 px-3 py-1.5 text-sm";
  return (
    <div role="group" aria-label={label} className={`${compact ? "inline-flex" : "flex"} rounded-lg border border-line bg-canvas p-0.5`}>
      {MODES.map(({ value, text }) => (
        <button
          key={value}
          type="button"
          aria-pressed={mode === value}
          disabled={disabled}
          onClick={() => onChange(value)}
          className={`rounded-md font-medium disabled:cursor-not-allowed disabled:opacity-50 ${size} ${
            mode === value ? "bg-white text-ink shadow-sm" : "text-muted hover:text-ink"
          }`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
