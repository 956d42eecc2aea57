import { sshGenerate } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import type { Prefs } from "../../bridge/types";
import type { InstallState } from "../install/installState";
import type { SshBurnContext } from "./sshResult";

// What starting a flash of an unattended install with SSH on decides: go on
// with these prefs, ask about the private key first, or stop.
export type SshFlashStart =
  | { kind: "go"; prefs: Prefs; context: SshBurnContext | null; state: InstallState }
  | { kind: "ask"; state: InstallState }
  | { kind: "failed"; message: string; state: InstallState };

// `anyway`: the user chose to flash without confirming the private key.
// `adopt` records a pair generated here as the SSH card would.
export async function sshFlashStart(
  state: InstallState,
  anyway: boolean,
  adopt: (next: InstallState) => InstallState,
): Promise<SshFlashStart> {
  if (state.prefs.mode !== "unattended" || !state.prefs.ssh_enabled) {
    return { kind: "go", prefs: state.prefs, context: null, state };
  }
  let current = state;
  let publicKey = state.ssh?.public_key || state.prefs.ssh_authorized_key || "";
  if (!state.sshOwn && !publicKey) {
    try {
      const pair = await sshGenerate(state.prefs.hostname || "brenlowe", state.prefs.ssh_key_name);
      current = adopt({
        ...current,
        ssh: pair,
        prefs: { ...current.prefs, ssh_authorized_key: pair.public_key },
        sshConfirmed: false,
      });
      publicKey = pair.public_key;
    } catch (reason) {
      return { kind: "failed", message: `Could not generate an SSH key for this device: ${errorText(reason)}`, state };
    }
  }
  if (!current.sshOwn && !current.sshConfirmed && !anyway) return { kind: "ask", state: current };
  const prefs = { ...current.prefs, ssh_authorized_key: publicKey };
  const context: SshBurnContext = {
    enabled: true,
    admin: prefs.admin_username,
    host: prefs.hostname,
    confirmed: current.sshConfirmed,
  };
  return { kind: "go", prefs, context, state: current };
}
