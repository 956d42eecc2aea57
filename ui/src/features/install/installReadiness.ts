import type { InstallState } from "./installState";

// What still stops an unattended install from being flashed, first missing
// item only; null when nothing does (or the install asks for everything).
export function installReadiness(state: InstallState | null): string | null {
  if (!state || state.prefs.mode !== "unattended") return null;
  if (!state.prefs.admin_username) return "Set the admin username in Settings.";
  if (!state.secrets.luks_passphrase && !state.view?.has_luks) return "Set the disk passphrase in Settings.";
  if (!state.secrets.admin_password && !state.view?.has_admin_password) return "Set the admin password in Settings.";
  return null;
}

// The SSH card shows for an unattended install with SSH on.
export function sshCardShown(state: InstallState | null, settingsImage: boolean): boolean {
  return settingsImage && state !== null && state.prefs.mode === "unattended" && state.prefs.ssh_enabled;
}

// The user has not said they kept the generated private key.
export function privateKeyWarning(state: InstallState | null, settingsImage: boolean): boolean {
  return sshCardShown(state, settingsImage) && state !== null && !state.sshOwn && !state.sshConfirmed;
}
