import { saveSettings, sshKeychainStore } from "../../bridge/commands";
import type { SshKeyPair } from "../../bridge/types";
import type { InstallState } from "../install/installState";

// One change the SSH key widget reports to the main screen.
export type SshCardChange =
  | { publicKey: string }
  | { keyName: string }
  | { pair: SshKeyPair | null }
  | { own: boolean }
  | { confirmed: boolean };

export function applySshCardChange(state: InstallState, change: SshCardChange): InstallState {
  if ("publicKey" in change) return { ...state, prefs: { ...state.prefs, ssh_authorized_key: change.publicKey } };
  if ("keyName" in change) return { ...state, prefs: { ...state.prefs, ssh_key_name: change.keyName } };
  if ("pair" in change) return { ...state, ssh: change.pair };
  if ("own" in change) return { ...state, sshOwn: change.own };
  return { ...state, sshConfirmed: change.confirmed };
}

// With Remember on, the card's changes are kept at once: the prefs, and the
// private key in the secret store when the pair changed. Failures are
// ignored; Save in the settings panel tries again.
export function keepSshCardChange(state: InstallState, change: SshCardChange): void {
  if (!state.prefs.remember) return;
  if ("pair" in change) {
    void sshKeychainStore(change.pair?.private_key ?? null).catch(() => {});
    return;
  }
  if ("confirmed" in change) return;
  void saveSettings({ prefs: state.prefs }).catch(() => {});
}
