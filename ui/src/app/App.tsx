import { KeyRound } from "lucide-react";
import { useState } from "react";

import type { CatalogImage, Drive } from "../bridge/types";
import { AdoptionPanel, useAdoption } from "../features/adoption";
import { DriveSection, drivesFor, tooSmallReason } from "../features/drives";
import { ConfirmDialog } from "../features/flash";
import { HistoryView } from "../features/history";
import { ImageSection, PiHelpDialog } from "../features/images";
import { InstallModeStrip, installReadiness, privateKeyWarning, sshCardShown } from "../features/install";
import { SettingsPanel } from "../features/settings";
import { KeySaveDialog } from "../features/ssh";
import { BoundSshKeyWidget } from "./BoundSshKeyWidget";
import { flashHint } from "./flashHint";
import { Footer } from "./Footer";
import { Header } from "./Header";
import { useFlashSession } from "./useFlashSession";
import { useInstallState } from "./useInstallState";

// One column for a person to read, however wide the window.
const COLUMN = "mx-auto w-full max-w-[560px]";

// The application shell: it lays the features out in one column and lets
// them meet; the install state and the run of the moment live in its hooks.
export function App() {
  const install = useInstallState();
  const adoption = useAdoption();
  const session = useFlashSession({
    installState: install.state,
    onKeyGenerated: install.keyGenerated,
    onFlashStarting: adoption.clear,
  });
  const [piHelpOpen, setPiHelpOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);

  const { state, image } = session;
  const installState = install.state;
  const running = state.screen === "flashing" || state.screen === "checking";
  const busy = running || state.screen === "downloading";
  const idle = state.screen === "idle";
  // A drive too small for the chosen image cannot be picked; one picked before
  // the image holds the Flash button back.
  const drives = drivesFor(state.drives, image);
  const drive = drives.find((entry) => entry.device === state.selectedDevice);
  const driveFits = session.drive === undefined || tooSmallReason(session.drive, image) === null;
  const settingsImage = image?.route === "settings";
  const readiness = settingsImage ? installReadiness(installState) : null;
  const canStart = Boolean(image?.available) && drive !== undefined && driveFits && idle;
  // What holds the Flash button back, said next to it: the install's own gap last.
  const hint = idle ? (flashHint(Boolean(image?.available), drive !== undefined, driveFits) ?? readiness) : null;

  const pickImage = (entry: CatalogImage) => {
    if (!idle) return;
    if (entry.available) session.selectImage(entry.id);
    else if (entry.downloadable) void session.startDownload(entry.id);
  };

  const pickDrive = (entry: Drive) => {
    if (entry.eligible && idle) session.selectDevice(entry.device);
  };

  return (
    <div className="flex h-screen flex-col bg-canvas text-ink">
      <Header
        className={COLUMN}
        onSettings={() => setSettingsOpen(true)}
        settingsDisabled={busy}
        onHistory={() => setHistoryOpen(true)}
      />
      <main className="min-h-0 flex-1 overflow-y-auto px-4 pb-3 pt-1">
        <div className={`${COLUMN} flex flex-col gap-3`}>
          <ImageSection
            images={state.images}
            selectedId={state.selectedImage}
            downloadingId={state.downloadingImage}
            busy={busy}
            onPick={pickImage}
            onPiHelp={() => setPiHelpOpen(true)}
          />
          {/* The drive comes right after the image, so both steps are in sight even in the smallest window. */}
          <DriveSection
            drives={drives}
            scanning={state.scanning}
            selectedDevice={state.selectedDevice}
            speed={state.writeSpeed}
            locked={running}
            revealSelectedFor={["flashing", "checking", "done", "checked", "error"].includes(state.screen) ? state.screen : null}
            onPick={pickDrive}
            onRescan={() => void session.refresh(true)}
          />
          {settingsImage && installState && (
            <InstallModeStrip
              mode={installState.prefs.mode}
              onMode={install.setMode}
              canSwitch={idle}
              readiness={readiness}
              onSettings={() => setSettingsOpen(true)}
              settingsDisabled={busy}
            />
          )}
          {installState && sshCardShown(installState, settingsImage) && (
            <section
              aria-labelledby="ssh-card-heading"
              className="flex flex-col gap-2 rounded-lg border border-line bg-white p-3"
            >
              <h2 id="ssh-card-heading" className="flex items-center gap-1.5 text-sm font-semibold">
                <KeyRound size={15} aria-hidden="true" className="text-brand" />
                SSH key
              </h2>
              {/* Everything here feeds the flash: it stays as it is while one runs. */}
              <BoundSshKeyWidget state={installState} onChange={install.changeSsh} locked={busy} />
            </section>
          )}
          {adoption.enrollmentId && (
            <AdoptionPanel
              enrollmentId={adoption.enrollmentId}
              status={adoption.status}
              waiting={adoption.waiting}
              revealFor={adoption.announced ? state.screen : null}
            />
          )}
        </div>
      </main>
      <footer className="flex max-h-[55vh] flex-col border-t border-line bg-white px-4 py-2.5 shadow-[0_-4px_12px_rgba(0,0,0,0.05)]">
        <div className={`${COLUMN} flex min-h-0 flex-col`}>
          <Footer
            state={state}
            drive={session.drive}
            canFlash={canStart && readiness === null}
            canCheck={canStart}
            hint={hint}
            onFlash={session.confirm}
            onCheck={() => void session.startCheck()}
            onDismiss={session.dismiss}
          />
        </div>
      </footer>
      {state.screen === "confirm" && image && drive && (
        <ConfirmDialog
          image={image}
          drive={drive}
          keyWarning={privateKeyWarning(installState, settingsImage)}
          onCancel={session.dismiss}
          onFlash={() => void session.startFlash(false)}
          onReveal={() => session.keySave("reveal")}
          onFlashAnyway={() => void session.startFlash(true)}
        />
      )}
      {state.screen === "keysave" && state.keySaveKind && installState && (
        <KeySaveDialog
          kind={state.keySaveKind}
          confirmed={installState.sshConfirmed}
          keyWidget={<BoundSshKeyWidget state={installState} onChange={install.changeSsh} defaultReveal />}
          onReveal={() => session.keySave("reveal")}
          onFlash={() => void session.startFlash(false)}
          onFlashAnyway={() => void session.startFlash(true)}
          onCancel={session.dismiss}
        />
      )}
      {piHelpOpen && <PiHelpDialog onClose={() => setPiHelpOpen(false)} />}
      {historyOpen && <HistoryView images={state.images} drives={state.drives} onClose={() => setHistoryOpen(false)} />}
      {settingsOpen && installState && (
        <SettingsPanel
          installState={installState}
          onSaved={install.saved}
          onClose={() => setSettingsOpen(false)}
          device={state.selectedDevice}
        />
      )}
    </div>
  );
}
