import { CircleCheck, Flame, ScanSearch, ShieldCheck, TriangleAlert, type LucideIcon } from "lucide-react";
import { useEffect, useRef } from "react";

import type { Drive } from "../bridge/types";
import { primaryButton, secondaryButton } from "../components/buttons";
import { driveNoun, inDriveWords } from "../features/drives";
import { ProgressPanel, ResultBanner, type ProgressVerb } from "../features/flash";
import { SshResultLines } from "../features/ssh";
import type { Screen, ScreenState } from "./screenState";

// What the footer holds in each screen state: the buttons that start a run,
// the run's progress, or the banner with its result.
const PROGRESS: Partial<Record<Screen, ProgressVerb>> = {
  flashing: "Flashing",
  checking: "Checking",
  downloading: "Downloading",
};

interface Banner {
  kind: "ok" | "error";
  Glyph: LucideIcon;
  text: (state: ScreenState, drive: Drive | undefined) => string;
  action: string;
}

const BANNERS: Partial<Record<Screen, Banner>> = {
  done: {
    kind: "ok",
    Glyph: CircleCheck,
    text: (state, drive) => `Done — safe to remove the ${driveNoun(drive)}. ${inDriveWords(state.resultMessage, drive)}`,
    action: "Burn another",
  },
  checked: { kind: "ok", Glyph: ShieldCheck, text: (state) => state.resultMessage, action: "Done" },
  error: { kind: "error", Glyph: TriangleAlert, text: (state) => state.resultMessage, action: "Try again" },
};

export function Footer({
  state,
  drive,
  canFlash,
  canCheck,
  hint,
  onFlash,
  onCheck,
  onDismiss,
}: {
  state: ScreenState;
  // The selected drive: the one being written, or that was.
  drive: Drive | undefined;
  canFlash: boolean;
  canCheck: boolean;
  hint: string | null;
  onFlash: () => void;
  onCheck: () => void;
  onDismiss: () => void;
}) {
  const verb = PROGRESS[state.screen];
  if (verb) {
    return (
      <ProgressPanel
        verb={verb}
        percent={state.percent}
        statusLine={state.statusLine}
        speed={state.screen === "flashing" ? state.writeSpeed : null}
        phase={state.screen === "downloading" ? null : state.flashPhase}
        drive={drive}
      />
    );
  }
  const banner = BANNERS[state.screen];
  if (banner) {
    return (
      <ResultBanner
        kind={banner.kind}
        glyph={<banner.Glyph size={18} aria-hidden="true" />}
        text={banner.text(state, drive)}
        extra={state.screen === "done" && state.sshLines.length > 0 ? <SshResultLines lines={state.sshLines} /> : undefined}
        actionLabel={banner.action}
        onAction={onDismiss}
        onClose={onDismiss}
      />
    );
  }
  return (
    <StartButtons
      refreshError={state.refreshError}
      canFlash={canFlash}
      canCheck={canCheck}
      hint={hint}
      onFlash={onFlash}
      onCheck={onCheck}
    />
  );
}

// Shown again after a result, the Flash button takes the focus back.
function StartButtons({
  refreshError,
  canFlash,
  canCheck,
  hint,
  onFlash,
  onCheck,
}: {
  refreshError: string | null;
  canFlash: boolean;
  canCheck: boolean;
  hint: string | null;
  onFlash: () => void;
  onCheck: () => void;
}) {
  const flash = useRef<HTMLButtonElement>(null);
  useEffect(() => flash.current?.focus(), []);
  return (
    <div className="flex flex-col gap-1.5">
      {refreshError && <p className="truncate text-xs text-danger">{refreshError}</p>}
      {hint && (
        <p id="flash-hint" className="text-center text-xs text-muted">
          {hint}
        </p>
      )}
      <div className="flex gap-2">
        <button
          ref={flash}
          type="button"
          disabled={!canFlash}
          aria-describedby={hint ? "flash-hint" : undefined}
          onClick={onFlash}
          className={`${primaryButton} flex-1`}
        >
          <Flame size={16} aria-hidden="true" />
          Flash SD / USB
        </button>
        <button
          type="button"
          disabled={!canCheck}
          aria-describedby={hint ? "flash-hint" : undefined}
          onClick={onCheck}
          className={`${secondaryButton} shrink-0 disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-white`}
        >
          <ScanSearch size={16} aria-hidden="true" />
          Check this stick
        </button>
      </div>
    </div>
  );
}
