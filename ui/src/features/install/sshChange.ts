import type { SshKeyPair } from "../../bridge/types";
import type { InstallState } from "./installState";

// One change the SSH key widget reports for the install state.
export type SshCardChange =
  | { publicKey: string }
  | { keyName: string }
  | { pair: SshKeyPair | null }
  | { own: boolean }
  | { confirmed: boolean };

export function applySshChange(state: InstallState, change: SshCardChange): InstallState {
  if ("publicKey" in change) return { ...state, prefs: { ...state.prefs, ssh_authorized_key: change.publicKey } };
  if ("keyName" in change) return { ...state, prefs: { ...state.prefs, ssh_key_name: change.keyName } };
  if ("pair" in change) return { ...state, ssh: change.pair };
  if ("own" in change) return { ...state, sshOwn: change.own };
  return { ...state, sshConfirmed: change.confirmed };
}

// What a change asks to keep when Remember is on: the prefs (the public key,
// the key name, the own-key choice) and, when the pair changed, its private
// key in the secret store. The saved tick is not kept anywhere.
export function sshChangeKeeps(change: SshCardChange): { prefs: boolean; key: boolean } {
  return { prefs: !("confirmed" in change) && !("pair" in change), key: "pair" in change };
}

// A pair generated for the install: it goes on the stick, its comment names
// it, and its private half has not been confirmed kept yet.
export function withGeneratedPair(state: InstallState, pair: SshKeyPair): InstallState {
  return {
    ...state,
    ssh: pair,
    prefs: { ...state.prefs, ssh_authorized_key: pair.public_key, ssh_key_name: pair.comment },
    sshConfirmed: false,
  };
}
