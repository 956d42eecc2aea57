import { getSettings } from "../../bridge/commands";
import type { CatalogImage, FlashConfig, Prefs, SettingsView, SshKeyPair } from "../../bridge/types";

// The install settings as this run of the program holds them: loaded once at
// start, edited by the settings form, sent with a flash of the settings image.
export interface InstallState {
  prefs: Prefs;
  // Typed in this run; empty whenever Remember is on (the secret store holds them).
  secrets: { luks_passphrase?: string; admin_password?: string; wifi_psk?: string };
  view: SettingsView | null;
  ssh: SshKeyPair | null;
  sshOwn: boolean;
  sshConfirmed: boolean;
}

export const DEFAULT_PREFS: Prefs = {
  mode: "attended",
  remember: false,
  admin_username: "",
  hostname: "brenlowe",
  timezone: "",
  keyboard: "us",
  locale: "en_US.UTF-8",
  ssh_enabled: false,
  ssh_key_name: "",
  ssh_authorized_key: "",
  wifi_ssid: "",
  wifi_country: "",
  wifi_hidden: false,
  wifi_band: "",
};

// The Legion 5 installer names the machine this when no host name is set.
const INSTALLER_DEFAULT_HOST = "legion5";

// The host name the installed machine will have: the one set, else the installer's.
export function installedHostName(prefs: Pick<Prefs, "hostname">): string {
  return prefs.hostname || INSTALLER_DEFAULT_HOST;
}

export function defaultTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "America/New_York";
  } catch {
    return "America/New_York";
  }
}

export async function loadInstallState(): Promise<InstallState> {
  const fresh = { secrets: {}, ssh: null, sshConfirmed: false };
  try {
    const view = await getSettings();
    const prefs = { ...DEFAULT_PREFS, ...view.prefs };
    if (!prefs.timezone) prefs.timezone = defaultTimeZone();
    // Never-saved settings come back with these empty, which no chooser
    // offers: the form would show one value and save another.
    if (!prefs.keyboard) prefs.keyboard = DEFAULT_PREFS.keyboard;
    if (!prefs.locale) prefs.locale = DEFAULT_PREFS.locale;
    const sshOwn = prefs.ssh_authorized_key !== "" && !view.has_ssh_key;
    return { ...fresh, prefs, view, sshOwn };
  } catch {
    return { ...fresh, prefs: { ...DEFAULT_PREFS, timezone: defaultTimeZone() }, view: null, sshOwn: false };
  }
}

// What flash_image carries: the settings image takes the install state's
// prefs and the secrets typed in this run (attended prefs write no settings);
// every other image takes none.
export function flashConfig(image: CatalogImage | undefined, state: InstallState | null): FlashConfig | null {
  if (image?.route !== "settings" || !state) return null;
  return { prefs: state.prefs, ...state.secrets };
}
