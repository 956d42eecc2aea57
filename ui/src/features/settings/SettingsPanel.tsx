import { Eye, EyeOff, LoaderCircle, Lock, Settings, ShieldAlert, TriangleAlert, User } from "lucide-react";
import { useId, useMemo, useState } from "react";

import type { Prefs, SshKeyPair } from "../../bridge/types";
import { Dialog } from "../../components/Dialog";
import { ModeSwitch } from "../../components/ModeSwitch";
import { primaryButton, rowPrimaryButton, rowSecondaryButton } from "../../components/buttons";
import { platformWords } from "../../lib/platformWords";
import { installedHostName, type InstallState } from "../install";
import { SshKeyWidget } from "../ssh";
import { ComputerSection } from "./ComputerSection";
import { FieldError, FieldLabel, fieldProps, focusField } from "./Field";
import { draftFrom, firstFaultyField, formErrors, type Draft, type FormErrors, type FormField, type PanelSecrets } from "./saveRules";
import { ScrubBox } from "./ScrubBox";
import { SecretField } from "./SecretField";
import { ADMIN_PASSWORD, DISK_PASSPHRASE, type SecretFieldState } from "./secretFieldState";
import { amberNote, fieldBox, inputClass, sectionTitle, smallButton } from "./styles";
import { repairTimeZone, timeZoneList } from "./timeZones";
import { useSaveSettings } from "./useSaveSettings";
import { useWifiScan } from "./useWifiScan";
import { WifiSection } from "./WifiSection";

// The faults a change of these prefs may mend.
const PREF_FIELDS: Partial<Record<keyof Prefs, FormField>> = {
  admin_username: "admin_username",
  wifi_ssid: "wifi_ssid",
  hostname: "hostname",
  ssh_authorized_key: "ssh_authorized_key",
};

// What counts as an edit: everything the form would save or hand back.
function comparable(draft: Draft): string {
  const secrets = Object.values(draft.secrets).map(({ value, confirm, kind }) => [value, confirm, kind]);
  return JSON.stringify([draft.prefs, secrets, draft.ssh, draft.sshOwn, draft.sshConfirmed]);
}

// The install settings, edited on a private copy of the install state that
// goes back to the page only on Save. Closing a changed form asks first.
export function SettingsPanel({
  installState,
  onSaved,
  onClose,
  device,
}: {
  installState: InstallState;
  onSaved: (state: InstallState) => void;
  onClose: () => void;
  device: string | null;
}) {
  const timeZones = useMemo(() => timeZoneList(), []);
  const [opened] = useState<Draft>(() => {
    const draft = draftFrom(installState);
    return { ...draft, prefs: { ...draft.prefs, timezone: repairTimeZone(draft.prefs.timezone, timeZones) } };
  });
  const [draft, setDraft] = useState<Draft>(opened);
  const [show, setShow] = useState(false);
  const [errors, setErrors] = useState<FormErrors>({});
  // While the discard question is up: where the focus was when it was asked.
  const [askedFrom, setAskedFrom] = useState<Element | null | undefined>(undefined);
  const askDiscard = askedFrom !== undefined;
  const scan = useWifiScan();
  const saver = useSaveSettings();
  const ids = useId();
  const fieldId = (field: string) => `${ids}-${field}`;
  const words = platformWords();
  const { prefs, secrets } = draft;
  const changed = comparable(draft) !== comparable(opened);

  // A field's fault goes as soon as the field is edited.
  const mend = (fields: FormField[]) =>
    setErrors((old) => {
      const next = { ...old };
      for (const field of fields) delete next[field];
      return next;
    });
  const setPrefs = (patch: Partial<Prefs>) => {
    setDraft((old) => ({ ...old, prefs: { ...old.prefs, ...patch } }));
    mend(Object.keys(patch).flatMap((key) => PREF_FIELDS[key as keyof Prefs] ?? []));
  };
  const setSecret = (name: keyof PanelSecrets) => (field: SecretFieldState) => {
    setDraft((old) => ({ ...old, secrets: { ...old.secrets, [name]: field } }));
    mend([name, `${name}_confirm` as FormField]);
  };
  const setDraftPart = (patch: Partial<Omit<Draft, "prefs" | "secrets">>) => setDraft((old) => ({ ...old, ...patch }));

  // Escape and the close button: a changed form is not dropped unasked, and
  // while the question is up they mean "keep editing".
  const requestClose = () => {
    if (askDiscard) keepEditing();
    else if (changed) setAskedFrom(document.activeElement);
    else onClose();
  };

  const keepEditing = () => {
    setAskedFrom(undefined);
    if (askedFrom instanceof HTMLElement) askedFrom.focus();
  };

  const save = async () => {
    const found = formErrors(draft);
    setErrors(found);
    const first = firstFaultyField(found);
    if (first) {
      focusField(fieldId(first));
      return;
    }
    const saved = await saver.save(draft);
    if (saved) {
      onSaved(saved);
      onClose();
    }
  };

  const unattended = prefs.mode === "unattended";
  const username = fieldId("admin_username");
  const sshKeyField = fieldId("ssh_authorized_key");

  return (
    <Dialog
      title="Install settings"
      icon={<Settings size={20} aria-hidden="true" className="text-brand" />}
      onClose={requestClose}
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
              <SecretField
                id={fieldId("luks")}
                def={DISK_PASSPHRASE}
                field={secrets.luks}
                onChange={setSecret("luks")}
                show={show}
                error={errors.luks}
                confirmError={errors.luks_confirm}
              />
            </section>

            <section className="flex flex-col gap-2">
              <h3 className={sectionTitle}>
                <User size={14} aria-hidden="true" />
                Admin account
              </h3>
              <div className={fieldBox}>
                <FieldLabel htmlFor={username}>Admin username</FieldLabel>
                <input
                  {...fieldProps(username, errors.admin_username)}
                  placeholder="Username (e.g. sam)"
                  value={prefs.admin_username}
                  onChange={(event) => setPrefs({ admin_username: event.target.value.trim() })}
                  autoCapitalize="off"
                  autoCorrect="off"
                  spellCheck={false}
                  className={inputClass}
                />
                <FieldError id={username} error={errors.admin_username} />
              </div>
              <SecretField
                id={fieldId("admin")}
                def={ADMIN_PASSWORD}
                field={secrets.admin}
                onChange={setSecret("admin")}
                show={show}
                error={errors.admin}
                confirmError={errors.admin_confirm}
              />
              <p className="text-xs text-muted">This account can use sudo. The root account stays locked.</p>
            </section>

            <WifiSection
              prefs={prefs}
              setPrefs={setPrefs}
              password={secrets.wifi}
              onPassword={setSecret("wifi")}
              show={show}
              scan={scan}
              onSaveNow={() => saver.saveNetwork(prefs, secrets.wifi.value)}
              fieldId={fieldId}
              errors={{ ssid: errors.wifi_ssid, password: errors.wifi }}
            />

            <ComputerSection
              prefs={prefs}
              setPrefs={setPrefs}
              timeZones={timeZones}
              fieldId={fieldId}
              hostnameError={errors.hostname}
            />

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
                  hostname={installedHostName(prefs)}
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
              <FieldError id={sshKeyField} error={errors.ssh_authorized_key} />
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
              aria-describedby={fieldId("remember-note")}
            />
            Remember these settings
          </label>
          <p id={fieldId("remember-note")} className="text-xs text-muted">
            Settings are kept in this app; passwords go in {words.yourSecretStoreInFull} only. Untick to keep nothing
            after you quit.
          </p>
        </section>

        <ScrubBox device={device} />
      </div>

      <div className="flex flex-col gap-2 border-t border-line pt-3">
        {askDiscard ? (
          <DiscardQuestion onKeep={keepEditing} onDiscard={onClose} />
        ) : (
          <>
            {saver.error && (
              <p role="alert" className="flex items-start gap-1.5 text-xs text-danger">
                <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
                {saver.error}
              </p>
            )}
            <button type="button" onClick={() => void save()} disabled={saver.saving} className={primaryButton}>
              {saver.saving && <LoaderCircle size={16} aria-hidden="true" className="animate-spin" />}
              Save
            </button>
          </>
        )}
      </div>
    </Dialog>
  );
}

function DiscardQuestion({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  return (
    <div role="alertdialog" aria-labelledby="discard-question" className="flex flex-col gap-2">
      <p id="discard-question" className="text-sm font-medium">
        Discard your changes to the install settings?
      </p>
      <div className="flex flex-wrap gap-2">
        <button type="button" autoFocus onClick={onKeep} className={rowPrimaryButton}>
          Keep editing
        </button>
        <button type="button" onClick={onDiscard} className={rowSecondaryButton}>
          Discard
        </button>
      </div>
    </div>
  );
}
