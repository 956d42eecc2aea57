import { Eye, EyeOff, LoaderCircle, Lock, Settings, ShieldAlert, TriangleAlert, User } from "lucide-react";
import { useEffect, useId, useMemo, useState } from "react";

import { saveSettings, sshKeychainStore } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import type { Prefs, SshKeyPair } from "../../bridge/types";
import { Dialog } from "../../components/Dialog";
import { primaryButton } from "../../components/buttons";
import type { InstallState } from "../install/installState";
import { SshKeyWidget } from "../ssh/SshKeyWidget";
import { ComputerSection } from "./ComputerSection";
import { ModeSwitch } from "../../components/ModeSwitch";
import {
  draftFrom,
  saveError,
  saveInput,
  savedInstallState,
  secretsToSend,
  sshKeychainStep,
  type Draft,
  type PanelSecrets,
} from "./saveRules";
import { ScrubBox } from "./ScrubBox";
import { SecretField } from "./SecretField";
import { ADMIN_PASSWORD, DISK_PASSPHRASE, type SecretFieldState } from "./secretFieldState";
import { amberNote, inputClass, sectionTitle, smallButton } from "./styles";
import { repairTimeZone, timeZoneList } from "./timeZones";
import { useWifiScan } from "./useWifiScan";
import { WifiSection } from "./WifiSection";

// The install settings, edited on a private copy of the install state that
// goes back to the page only on Save; closing drops every edit.
export function SettingsPanel({
  installState,
  onChange,
  onClose,
  device,
}: {
  installState: InstallState;
  onChange: (state: InstallState) => void;
  onClose: () => void;
  device: string | null;
}) {
  const [draft, setDraft] = useState<Draft>(() => draftFrom(installState));
  const [show, setShow] = useState(false);
  const [formError, setFormError] = useState("");
  const [saving, setSaving] = useState(false);
  const scan = useWifiScan();
  const rememberNoteId = useId();
  const timeZones = useMemo(() => timeZoneList(), []);
  const { prefs, secrets } = draft;

  const setPrefs = (patch: Partial<Prefs>) => setDraft((old) => ({ ...old, prefs: { ...old.prefs, ...patch } }));
  const setSecret = (name: keyof PanelSecrets) => (field: SecretFieldState) =>
    setDraft((old) => ({ ...old, secrets: { ...old.secrets, [name]: field } }));
  const setDraftPart = (patch: Partial<Omit<Draft, "prefs" | "secrets">>) => setDraft((old) => ({ ...old, ...patch }));

  useEffect(() => {
    const repaired = repairTimeZone(prefs.timezone, timeZones);
    if (repaired !== prefs.timezone) setDraft((old) => ({ ...old, prefs: { ...old.prefs, timezone: repaired } }));
  }, [prefs.timezone, timeZones]);

  const save = async () => {
    const error = saveError(draft);
    if (error) {
      setFormError(error);
      return;
    }
    setFormError("");
    setSaving(true);
    const sent = secretsToSend(secrets);
    try {
      const view = await saveSettings(saveInput(prefs, sent));
      const step = sshKeychainStep(prefs, draft.ssh, draft.sshOwn);
      if (step !== "keep") await sshKeychainStore(step.store).catch(() => null);
      onChange(savedInstallState(draft, sent, view));
      onClose();
    } catch (reason) {
      setFormError(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  // The Wi-Fi test's "Save this network": the form as it is, this password only.
  const saveNetworkNow = async () => {
    const psk = secrets.wifi.value;
    await saveSettings({ prefs, ...(psk ? { wifi_psk: psk } : {}) });
  };

  const unattended = prefs.mode === "unattended";

  return (
    <Dialog
      title="Install settings"
      icon={<Settings size={20} aria-hidden="true" className="text-brand" />}
      onClose={onClose}
      closeButton
      fullWindow
    >
      <div className="-mx-4 flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-4 pb-2">
        <section className="flex flex-col gap-1.5">
          <h3 className="text-sm font-semibold">Mode</h3>
          <ModeSwitch label="Mode" mode={prefs.mode} onChange={(mode) => setPrefs({ mode })} />
          <p className="text-xs text-muted">
            {unattended
              ? "The installer uses the settings below and runs on its own. They are written to a small config partition on the stick."
              : "The installer asks for the disk passphrase, your account and everything else. Nothing is stored on the stick."}
          </p>
        </section>

        {unattended && (
          <>
            <p className={amberNote}>
              <ShieldAlert size={16} aria-hidden="true" className="shrink-0" />
              <span>
                The stick will hold the disk passphrase and Wi-Fi password in the clear (the installer needs them). Keep
                it with you and use “Remove secrets” after installing. The admin password is stored only as a hash.
              </span>
            </p>

            <section className="flex flex-col gap-2">
              <h3 className={sectionTitle}>
                <Lock size={14} aria-hidden="true" />
                Disk passphrase (LUKS)
              </h3>
              <SecretField def={DISK_PASSPHRASE} field={secrets.luks} onChange={setSecret("luks")} show={show} />
            </section>

            <section className="flex flex-col gap-2">
              <h3 className={sectionTitle}>
                <User size={14} aria-hidden="true" />
                Admin account
              </h3>
              <input
                aria-label="Admin username"
                placeholder="Username (e.g. sam)"
                value={prefs.admin_username}
                onChange={(event) => setPrefs({ admin_username: event.target.value.trim() })}
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                className={inputClass}
              />
              <SecretField def={ADMIN_PASSWORD} field={secrets.admin} onChange={setSecret("admin")} show={show} />
              <p className="text-xs text-muted">This account can use sudo. The root account stays locked.</p>
            </section>

            <WifiSection
              prefs={prefs}
              setPrefs={setPrefs}
              password={secrets.wifi}
              onPassword={setSecret("wifi")}
              show={show}
              scan={scan}
              onSaveNow={saveNetworkNow}
            />

            <ComputerSection prefs={prefs} setPrefs={setPrefs} timeZones={timeZones} />

            <section className="flex flex-col gap-2">
              <label className="flex items-center gap-2 text-sm font-semibold">
                <input
                  type="checkbox"
                  checked={prefs.ssh_enabled}
                  onChange={(event) => setPrefs({ ssh_enabled: event.target.checked })}
                />
                Enable SSH
              </label>
              {prefs.ssh_enabled && (
                <SshKeyWidget
                  hostname={prefs.hostname}
                  publicKey={prefs.ssh_authorized_key}
                  onPublicKey={(key: string) => setPrefs({ ssh_authorized_key: key })}
                  keyName={prefs.ssh_key_name}
                  onKeyName={(name: string) => setPrefs({ ssh_key_name: name })}
                  pair={draft.ssh}
                  onPair={(pair: SshKeyPair | null) => setDraftPart({ ssh: pair })}
                  own={draft.sshOwn}
                  onOwnChange={(own: boolean) => setDraftPart({ sshOwn: own })}
                  confirmed={draft.sshConfirmed}
                  onConfirmed={(confirmed: boolean) => setDraftPart({ sshConfirmed: confirmed })}
                  hasSavedKey={installState.view?.has_ssh_key ?? false}
                  remember={prefs.remember}
                />
              )}
              <p className="text-xs text-muted">Off by default.</p>
            </section>

            <button type="button" onClick={() => setShow((on) => !on)} className={`${smallButton} self-start`}>
              {show ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
              {show ? "Hide passwords" : "Show passwords"}
            </button>
          </>
        )}

        <section className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-sm font-semibold">
            <input
              type="checkbox"
              checked={prefs.remember}
              onChange={(event) => setPrefs({ remember: event.target.checked })}
              aria-describedby={rememberNoteId}
            />
            Remember these settings
          </label>
          <p id={rememberNoteId} className="text-xs text-muted">
            Settings are kept in this app; passwords go in your macOS Keychain only. Untick to keep nothing after you
            quit.
          </p>
        </section>

        <ScrubBox device={device} />
      </div>

      <div className="flex flex-col gap-2 border-t border-line pt-3">
        {formError && (
          <p role="alert" className="flex items-start gap-1.5 text-xs text-danger">
            <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
            {formError}
          </p>
        )}
        <button type="button" onClick={() => void save()} disabled={saving} className={primaryButton}>
          {saving && <LoaderCircle size={16} aria-hidden="true" className="animate-spin" />}
          Save
        </button>
      </div>
    </Dialog>
  );
}
