import { sshGenerate } from "../bridge/commands";
import { errorText } from "../bridge/errorText";
import type { Prefs, SshKeyPair } from "../bridge/types";
import { installedHostName, withGeneratedPair, type InstallState } from "../features/install";
import type { SshBurnContext } from "../features/ssh";

// What starting a flash of an unattended install with SSH on decides: go on
// with these prefs, ask about the private key first, or stop. `generated` is
// the pair made here, which the install state must take and keep.
export type SshFlashStart =
  | { kind: "go"; prefs: Prefs; context: SshBurnContext | null; generated: SshKeyPair | null }
  | { kind: "ask"; generated: SshKeyPair | null }
  | { kind: "failed"; message: string };

// `anyway`: the user chose to flash without confirming the private key.
export async function sshFlashStart(state: InstallState, anyway: boolean): Promise<SshFlashStart> {
  if (state.prefs.mode !== "unattended" || !state.prefs.ssh_enabled) {
    return { kind: "go", prefs: state.prefs, context: null, generated: null };
  }
  let current = state;
  let generated: SshKeyPair | null = null;
  if (!state.sshOwn && !(state.ssh?.public_key || state.prefs.ssh_authorized_key)) {
    try {
      generated = await sshGenerate(installedHostName(state.prefs), state.prefs.ssh_key_name);
    } catch (reason) {
      return { kind: "failed", message: `Could not generate an SSH key for this device: ${errorText(reason)}` };
    }
    current = withGeneratedPair(state, generated);
  }
  if (!current.sshOwn && !current.sshConfirmed && !anyway) return { kind: "ask", generated };
  const prefs = { ...current.prefs, ssh_authorized_key: current.ssh?.public_key || current.prefs.ssh_authorized_key };
  const context: SshBurnContext = {
    enabled: true,
    admin: prefs.admin_username,
    // The host the installer gives the machine, which is where the user logs in.
    host: installedHostName(prefs),
    confirmed: current.sshConfirmed,
  };
  return { kind: "go", prefs, context, generated };
}
