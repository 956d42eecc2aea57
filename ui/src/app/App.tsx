import { CircleCheck, Flame, KeyRound, ScanSearch, ShieldCheck, TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useReducer, useRef, useState } from "react";

import { catalog, downloadImage, flashImage, listDrives, verifyStick } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import {
  onAdoptionStarted,
  onDownloadDone,
  onDownloadProgress,
  onFlashDone,
  onFlashPhase,
  onFlashProgress,
  onVerifyDone,
  onWriteSpeed,
} from "../../bridge/events";
import type { CatalogImage, Drive } from "../../bridge/types";
import { primaryButton, secondaryButton } from "../../components/buttons";
import { AdoptionPanel } from "../adoption/AdoptionPanel";
import { useAdoption } from "../adoption/useAdoption";
import { DriveSection } from "../drives/DriveSection";
import { ConfirmDialog } from "../flash/ConfirmDialog";
import { ProgressPanel } from "../flash/ProgressPanel";
import { ResultBanner } from "../flash/ResultBanner";
import { HistoryView } from "../history/HistoryView";
import { ImageSection } from "../images/ImageSection";
import { PiHelpDialog } from "../images/PiHelpDialog";
import { InstallModeStrip } from "../install/InstallModeStrip";
import { SettingsPanel } from "../settings/SettingsPanel";
import { installReadiness, privateKeyWarning, sshCardShown } from "../install/installReadiness";
import { flashConfig, loadInstallState, type InstallState } from "../install/installState";
import { BoundSshKeyWidget } from "../ssh/BoundSshKeyWidget";
import { KeySaveDialog } from "../ssh/KeySaveDialog";
import { applySshCardChange, keepSshCardChange, type SshCardChange } from "../ssh/sshCard";
import { sshFlashStart } from "../ssh/sshFlashStart";
import { sshResultLines, type SshBurnContext } from "../ssh/sshResult";
import { SshResultLines } from "../ssh/SshResultLines";
import { flashHint } from "./flashHint";
import { Header } from "./Header";
import { initialScreenState, screenReducer } from "./screenState";

const SILENT_REFRESH_MS = 2000;

export function MainScreen() {
  const [state, dispatch] = useReducer(screenReducer, initialScreenState);
  const [installState, setInstallStateNow] = useState<InstallState | null>(null);
  const [piHelpOpen, setPiHelpOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  // A flash start reads the install state as changed a moment ago, before
  // React has drawn it.
  const installRef = useRef<InstallState | null>(null);
  const setInstallState = useCallback((next: InstallState) => {
    installRef.current = next;
    setInstallStateNow(next);
  }, []);
  const pendingSsh = useRef<SshBurnContext | null>(null);
  const adoption = useAdoption();

  // The 2-second timer must see the screen as it is at the tick, not as it
  // was when the timer started.
  const screenRef = useRef(state.screen);
  useEffect(() => {
    screenRef.current = state.screen;
  }, [state.screen]);

  const refresh = useCallback(async (visible: boolean) => {
    if (visible) dispatch({ type: "scanning", on: true });
    try {
      const [images, drives] = await Promise.all([catalog(), listDrives()]);
      dispatch({ type: "refreshed", images, drives });
    } catch (reason) {
      if (visible) dispatch({ type: "refreshFailed", message: errorText(reason) });
    } finally {
      if (visible) dispatch({ type: "scanning", on: false });
    }
  }, []);

  const adoptionStarted = adoption.started;
  useEffect(() => {
    let live = true;
    void refresh(true);
    void loadInstallState().then((loaded) => {
      if (live) setInstallState(loaded);
    });
    const timer = setInterval(() => {
      if (screenRef.current === "idle") void refresh(false);
    }, SILENT_REFRESH_MS);
    const unsubscribe = [
      onFlashProgress((payload) => dispatch({ type: "flashProgress", payload })),
      onFlashPhase((payload) => dispatch({ type: "flashPhase", payload })),
      onWriteSpeed((payload) => dispatch({ type: "writeSpeed", payload })),
      onFlashDone((payload) => {
        const context = payload.success ? pendingSsh.current : null;
        if (payload.success) pendingSsh.current = null;
        dispatch({ type: "flashDone", payload, sshLines: context ? sshResultLines(context) : [] });
        void refresh(false);
      }),
      onVerifyDone((payload) => dispatch({ type: "checkDone", payload })),
      onDownloadProgress((payload) => dispatch({ type: "downloadProgress", payload })),
      onDownloadDone((payload) => {
        dispatch({ type: "downloadDone", payload });
        // A downloaded entry now shows as available with its size.
        void refresh(true);
      }),
      onAdoptionStarted((payload) => adoptionStarted(payload.enrollment_id)),
    ];
    return () => {
      live = false;
      clearInterval(timer);
      for (const stop of unsubscribe) stop();
    };
  }, [refresh, adoptionStarted, setInstallState]);

  const image = state.images.find((entry) => entry.id === state.selectedImage);
  const drive = state.drives.find((entry) => entry.device === state.selectedDevice);
  const running = state.screen === "flashing" || state.screen === "checking";
  const busy = running || state.screen === "downloading";
  const settingsImage = image?.route === "settings";
  const readiness = settingsImage ? installReadiness(installState) : null;
  const keyWarning = privateKeyWarning(installState, settingsImage);
  const canStart = Boolean(image?.available) && state.selectedDevice !== null && state.screen === "idle";
  const canFlash = canStart && readiness === null;
  // A check reads only the image's bytes back, so install settings do not hold it.
  const canCheck = canStart;
  const hint = state.screen === "idle" ? flashHint(Boolean(image?.available), state.selectedDevice !== null) : null;

  const pickImage = (entry: CatalogImage) => {
    if (state.screen !== "idle") return;
    if (entry.available) dispatch({ type: "selectImage", id: entry.id });
    else if (entry.downloadable) void startDownload(entry.id);
  };

  const pickDrive = (entry: Drive) => {
    if (entry.eligible && state.screen === "idle") dispatch({ type: "selectDevice", device: entry.device });
  };

  const startDownload = async (imageId: string) => {
    dispatch({ type: "downloadStarted", id: imageId });
    try {
      await downloadImage(imageId);
    } catch (reason) {
      dispatch({ type: "downloadRejected", message: errorText(reason) });
    }
  };

  // The SSH card's changes take effect at once and, with Remember on, are kept.
  const changeSsh = (change: SshCardChange) => {
    const current = installRef.current;
    if (!current) return;
    const next = applySshCardChange(current, change);
    setInstallState(next);
    keepSshCardChange(next, change);
  };

  const startFlash = async (anyway: boolean) => {
    const { selectedImage, selectedDevice } = state;
    if (!selectedImage || !selectedDevice) return;
    const loaded = installRef.current;
    if (settingsImage && !loaded) {
      dispatch({ type: "failed", message: "Install settings have not loaded yet. Wait a second and click Flash again." });
      return;
    }
    pendingSsh.current = null;
    let config = flashConfig(image, loaded);
    if (settingsImage && loaded) {
      const adopt = (next: InstallState) => {
        setInstallState(next);
        keepSshCardChange(next, { pair: next.ssh });
        return next;
      };
      const ssh = await sshFlashStart(loaded, anyway, adopt);
      if (ssh.kind === "failed") {
        dispatch({ type: "failed", message: ssh.message });
        return;
      }
      if (ssh.kind === "ask") {
        dispatch({ type: "keySave", kind: "ask" });
        return;
      }
      pendingSsh.current = ssh.context;
      config = flashConfig(image, { ...ssh.state, prefs: ssh.prefs });
    }
    adoption.clear();
    dispatch({ type: "flashStarted" });
    try {
      await flashImage(selectedImage, selectedDevice, config);
    } catch (reason) {
      dispatch({ type: "failed", message: errorText(reason) });
    }
  };

  const startCheck = async () => {
    const { selectedImage, selectedDevice } = state;
    if (!selectedImage || !selectedDevice) return;
    dispatch({ type: "checkStarted" });
    try {
      await verifyStick(selectedImage, selectedDevice);
    } catch (reason) {
      dispatch({ type: "failed", message: errorText(reason) });
    }
  };

  const dismiss = () => dispatch({ type: "dismiss" });

  return (
    <div className="flex h-screen flex-col bg-canvas text-ink">
      <Header onSettings={() => setSettingsOpen(true)} settingsDisabled={busy} onHistory={() => setHistoryOpen(true)} />
      <main className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-4 pb-3 pt-1">
        <ImageSection
          images={state.images}
          selectedId={state.selectedImage}
          downloadingId={state.downloadingImage}
          busy={busy}
          onPick={pickImage}
          onPiHelp={() => setPiHelpOpen(true)}
        />
        {settingsImage && installState && (
          <InstallModeStrip
            mode={installState.prefs.mode}
            onMode={(mode) => setInstallState({ ...installState, prefs: { ...installState.prefs, mode } })}
            canSwitch={state.screen === "idle"}
            readiness={readiness}
            onSettings={() => setSettingsOpen(true)}
          />
        )}
        {installState && sshCardShown(installState, settingsImage) && (
          <section aria-labelledby="ssh-card-heading" className="flex flex-col gap-2 rounded-lg border border-line bg-white p-3">
            <h2 id="ssh-card-heading" className="flex items-center gap-1.5 text-sm font-semibold">
              <KeyRound size={15} aria-hidden="true" className="text-brand" />
              SSH key
            </h2>
            <BoundSshKeyWidget state={installState} onChange={changeSsh} />
          </section>
        )}
        <DriveSection
          drives={state.drives}
          scanning={state.scanning}
          selectedDevice={state.selectedDevice}
          speed={state.writeSpeed}
          locked={running}
          revealSelectedFor={["flashing", "checking", "done", "checked", "error"].includes(state.screen) ? state.screen : null}
          onPick={pickDrive}
          onRescan={() => void refresh(true)}
        />
        {adoption.enrollmentId && (
          <AdoptionPanel enrollmentId={adoption.enrollmentId} status={adoption.status} waiting={adoption.waiting} />
        )}
      </main>
      <footer className="max-h-[45vh] overflow-y-auto border-t border-line bg-white px-4 py-2.5 shadow-[0_-4px_12px_rgba(0,0,0,0.05)]">
        {busy ? (
          <ProgressPanel
            verb={state.screen === "flashing" ? "Flashing" : state.screen === "checking" ? "Checking" : "Downloading"}
            percent={state.percent}
            statusLine={state.statusLine}
            speed={state.screen === "flashing" ? state.writeSpeed : null}
            phase={running ? state.flashPhase : null}
          />
        ) : state.screen === "done" ? (
          <ResultBanner
            kind="ok"
            glyph={<CircleCheck size={18} aria-hidden="true" />}
            text={`Done — safe to remove the USB. ${state.resultMessage}`}
            extra={state.sshLines.length > 0 ? <SshResultLines lines={state.sshLines} /> : undefined}
            actionLabel="Burn another"
            onAction={dismiss}
            onClose={dismiss}
          />
        ) : state.screen === "checked" ? (
          <ResultBanner
            kind="ok"
            glyph={<ShieldCheck size={18} aria-hidden="true" />}
            text={state.resultMessage}
            actionLabel="Done"
            onAction={dismiss}
            onClose={dismiss}
          />
        ) : state.screen === "error" ? (
          <ResultBanner
            kind="error"
            glyph={<TriangleAlert size={18} aria-hidden="true" />}
            text={state.resultMessage}
            actionLabel="Try again"
            onAction={dismiss}
            onClose={dismiss}
          />
        ) : (
          <div className="flex flex-col gap-1.5">
            {state.refreshError && <p className="truncate text-xs text-danger">{state.refreshError}</p>}
            {hint && (
              <p id="flash-hint" className="text-center text-xs text-muted">
                {hint}
              </p>
            )}
            <div className="flex gap-2">
              <button
                type="button"
                disabled={!canFlash}
                aria-describedby={hint ? "flash-hint" : undefined}
                onClick={() => dispatch({ type: "confirm" })}
                className={`${primaryButton} flex-1`}
              >
                <Flame size={16} aria-hidden="true" />
                Flash SD / USB
              </button>
              <button
                type="button"
                disabled={!canCheck}
                aria-describedby={hint ? "flash-hint" : undefined}
                onClick={() => void startCheck()}
                className={`${secondaryButton} shrink-0 disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-white`}
              >
                <ScanSearch size={16} aria-hidden="true" />
                Check this stick
              </button>
            </div>
          </div>
        )}
      </footer>
      {state.screen === "confirm" && image && drive && (
        <ConfirmDialog
          image={image}
          drive={drive}
          keyWarning={keyWarning}
          onCancel={dismiss}
          onFlash={() => void startFlash(false)}
          onReveal={() => dispatch({ type: "keySave", kind: "reveal" })}
          onFlashAnyway={() => void startFlash(true)}
        />
      )}
      {state.screen === "keysave" && state.keySaveKind && installState && (
        <KeySaveDialog
          kind={state.keySaveKind}
          state={installState}
          onChange={changeSsh}
          onReveal={() => dispatch({ type: "keySave", kind: "reveal" })}
          onFlash={() => void startFlash(false)}
          onFlashAnyway={() => void startFlash(true)}
          onCancel={dismiss}
        />
      )}
      {piHelpOpen && <PiHelpDialog onClose={() => setPiHelpOpen(false)} />}
      {historyOpen && <HistoryView onClose={() => setHistoryOpen(false)} />}
      {settingsOpen && installState && (
        <SettingsPanel
          installState={installState}
          onChange={setInstallState}
          onClose={() => setSettingsOpen(false)}
          device={state.selectedDevice}
        />
      )}
    </div>
  );
}
