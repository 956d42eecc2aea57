import type { Prefs, SettingsInput, SettingsView, SshKeyPair } from "../../bridge/types";
import type { InstallState } from "../install";
import {
  ADMIN_PASSWORD,
  DISK_PASSPHRASE,
  WIFI_PASSWORD,
  secretField,
  secretFieldProblem,
  secretToSend,
  type SecretFieldDef,
  type SecretFieldState,
} from "./secretFieldState";

export interface PanelSecrets {
  luks: SecretFieldState;
  admin: SecretFieldState;
  wifi: SecretFieldState;
}

// The panel's working copy, handed back to the page only on Save.
export interface Draft {
  prefs: Prefs;
  secrets: PanelSecrets;
  ssh: SshKeyPair | null;
  sshOwn: boolean;
  sshConfirmed: boolean;
}

// The secret fields restart from the install state each time the panel opens.
export function draftFrom(state: InstallState): Draft {
  const view = state.view;
  return {
    prefs: state.prefs,
    secrets: {
      luks: secretField(state.secrets.luks_passphrase ?? "", view?.has_luks ?? false),
      admin: secretField(state.secrets.admin_password ?? "", view?.has_admin_password ?? false),
      wifi: secretField(state.secrets.wifi_psk ?? "", view?.has_wifi_psk ?? false),
    },
    ssh: state.ssh,
    sshOwn: state.sshOwn,
    sshConfirmed: state.sshConfirmed,
  };
}

const USERNAME = /^[a-z_][a-z0-9_-]{0,31}$/;
// Names the back end also keeps for itself; it says so in its own words.
const BACKEND_RESERVED = ["bin", "sys", "admin", "daemon", "nobody"];
const HOSTNAME = /^[A-Za-z0-9-]{1,63}$/;

function usernameError(name: string): string {
  if (name === "") return "Enter an admin username.";
  if (!USERNAME.test(name) || name === "root") {
    return "Username: lowercase letters, digits, - or _, starting with a letter. Not root.";
  }
  if (BACKEND_RESERVED.includes(name)) {
    return "Username: lowercase letters, digits, - or _, starting with a letter; not root/admin.";
  }
  return "";
}

function hostnameError(name: string): string {
  if (name === "") return "";
  const ok = HOSTNAME.test(name) && !name.startsWith("-") && !name.endsWith("-");
  return ok ? "" : "Hostname: letters, digits and dashes.";
}

function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

// A pasted private key must never reach the stick; the back end refuses it too.
function publicKeyError(key: string): string {
  const known = key.startsWith("ssh-") || key.startsWith("ecdsa-") || key.startsWith("sk-");
  const ok = key === "" || (known && !/[\r\n]/.test(key) && !key.includes("PRIVATE KEY"));
  return ok ? "" : "SSH public key must start with ssh-… (a public key, never a private one).";
}

// The inputs of the form that a rule can find fault with, top to bottom.
const FORM_FIELDS = [
  "luks",
  "luks_confirm",
  "admin_username",
  "admin",
  "admin_confirm",
  "wifi_ssid",
  "wifi",
  "hostname",
  "ssh_authorized_key",
] as const;
export type FormField = (typeof FORM_FIELDS)[number];
export type FormErrors = Partial<Record<FormField, string>>;

// What stops Save, one message at each field that has a fault. Attended
// installs ask for everything on the machine, so nothing is checked then.
export function formErrors({ prefs, secrets }: Pick<Draft, "prefs" | "secrets">): FormErrors {
  if (prefs.mode !== "unattended") return {};
  const errors: FormErrors = {};
  const note = (field: FormField, message: string) => {
    if (message) errors[field] = message;
  };
  const secret = (field: "luks" | "admin" | "wifi", def: SecretFieldDef, state: SecretFieldState) => {
    const problem = secretFieldProblem(def, state);
    if (problem) note((problem.input === "confirm" ? `${field}_confirm` : field) as FormField, problem.message);
  };
  secret("luks", DISK_PASSPHRASE, secrets.luks);
  note("admin_username", usernameError(prefs.admin_username));
  secret("admin", ADMIN_PASSWORD, secrets.admin);
  note("wifi_ssid", utf8Bytes(prefs.wifi_ssid) > 32 ? "Wi-Fi network name is longer than 32 bytes." : "");
  if (prefs.wifi_ssid !== "") secret("wifi", WIFI_PASSWORD, secrets.wifi);
  note("hostname", hostnameError(prefs.hostname));
  note("ssh_authorized_key", publicKeyError(prefs.ssh_authorized_key));
  return errors;
}

// The field to take the focus: the highest one with a fault.
export function firstFaultyField(errors: FormErrors): FormField | null {
  return FORM_FIELDS.find((field) => errors[field]) ?? null;
}

export type Secrets = InstallState["secrets"];

// Only secrets with a value are sent: an absent one leaves its Keychain item alone.
export function secretsToSend(secrets: PanelSecrets): Secrets {
  const sent: Secrets = {};
  const luks = secretToSend(secrets.luks);
  const admin = secretToSend(secrets.admin);
  const wifi = secretToSend(secrets.wifi);
  if (luks) sent.luks_passphrase = luks;
  if (admin) sent.admin_password = admin;
  if (wifi) sent.wifi_psk = wifi;
  return sent;
}

export function saveInput(prefs: Prefs, secrets: Secrets): SettingsInput {
  return { prefs, ...secrets };
}

export type SshKeychainStep = { store: string | null } | "keep";

// What happens to the Keychain's SSH private key after a save: stored,
// removed (null), or kept when a saved key was never revealed in this run and
// so is not in the panel's hands.
export function sshKeychainStep(prefs: Prefs, pair: SshKeyPair | null, own: boolean): SshKeychainStep {
  if (!prefs.remember || !prefs.ssh_enabled || own) return { store: null };
  return pair ? { store: pair.private_key } : "keep";
}

export function savedInstallState(draft: Draft, sent: Secrets, view: SettingsView): InstallState {
  return {
    prefs: draft.prefs,
    secrets: draft.prefs.remember ? {} : sent,
    view,
    ssh: draft.ssh,
    sshOwn: draft.sshOwn,
    sshConfirmed: draft.prefs.ssh_enabled ? draft.sshConfirmed : false,
  };
}
