import type { Prefs } from "../bridge/types";

type Mode = Prefs["mode"];

// The two-way Attended / Unattended switch, as a pair of radio buttons so
// that arrow keys and screen readers treat it as one choice.
export function ModeSwitch({
  mode,
  onChange,
  disabled = false,
  label,
}: {
  mode: Mode;
  onChange: (mode: Mode) => void;
  disabled?: boolean;
  label: string;
}) {
  const options: [Mode, string][] = [
    ["attended", "Attended"],
    ["unattended", "Unattended"],
  ];
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-lg border border-line bg-canvas p-0.5">
      {options.map(([value, text]) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={mode === value}
          disabled={disabled}
          onClick={() => onChange(value)}
          className={`rounded-md px-2.5 py-1 text-xs font-medium disabled:cursor-not-allowed disabled:opacity-50 ${
            mode === value ? "bg-white text-ink shadow-sm" : "text-muted hover:text-ink"
          }`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
