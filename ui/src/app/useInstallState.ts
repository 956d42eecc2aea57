import { useCallback, useEffect, useReducer } from "react";

import { saveSettings, sshKeychainStore } from "../bridge/commands";
import type { Prefs, SshKeyPair } from "../bridge/types";
import {
  applySshChange,
  loadInstallState,
  sshChangeKeeps,
  withGeneratedPair,
  type InstallState,
  type SshCardChange,
} from "../features/install";

// The install state as the page holds it, and how many times each part has
// asked to be kept since the page opened: a count that grows is a save to
// make with the state of that moment.
interface InstallStore {
  state: InstallState | null;
  keepPrefs: number;
  keepKey: number;
}

type InstallAction =
  | { type: "loaded"; state: InstallState }
  // The settings panel saved it itself.
  | { type: "saved"; state: InstallState }
  | { type: "mode"; mode: Prefs["mode"] }
  | { type: "sshCard"; change: SshCardChange }
  | { type: "keyGenerated"; pair: SshKeyPair };

const initialInstallStore: InstallStore = { state: null, keepPrefs: 0, keepKey: 0 };

// With Remember on, what the SSH card or a flash start changes is kept at
// once: the prefs with the settings, the private key in the secret store.
function installReducer(store: InstallStore, action: InstallAction): InstallStore {
  if (action.type === "loaded" || action.type === "saved") return { ...store, state: action.state };
  const state = store.state;
  if (!state) return store;
  switch (action.type) {
    // Only the flash of this run takes the mode; nothing is saved.
    case "mode":
      return { ...store, state: { ...state, prefs: { ...state.prefs, mode: action.mode } } };
    case "sshCard": {
      const next = applySshChange(state, action.change);
      const keeps = sshChangeKeeps(action.change);
      return kept({ ...store, state: next }, next.prefs.remember && keeps.prefs, next.prefs.remember && keeps.key);
    }
    case "keyGenerated": {
      const next = withGeneratedPair(state, action.pair);
      return kept({ ...store, state: next }, next.prefs.remember, next.prefs.remember);
    }
  }
}

function kept(store: InstallStore, prefs: boolean, key: boolean): InstallStore {
  return { ...store, keepPrefs: store.keepPrefs + Number(prefs), keepKey: store.keepKey + Number(key) };
}

export function useInstallState() {
  const [store, dispatch] = useReducer(installReducer, initialInstallStore);
  const { state, keepPrefs, keepKey } = store;

  useEffect(() => {
    let live = true;
    void loadInstallState().then((loaded) => {
      if (live) dispatch({ type: "loaded", state: loaded });
    });
    return () => {
      live = false;
    };
  }, []);

  // Failures are ignored: Save in the settings panel tries again.
  useEffect(() => {
    if (keepPrefs > 0 && state) void saveSettings({ prefs: state.prefs }).catch(() => {});
    // Only a new request saves; a later change of the state asks again itself.
  }, [keepPrefs]);

  useEffect(() => {
    if (keepKey > 0 && state) void sshKeychainStore(state.ssh?.private_key ?? null).catch(() => {});
  }, [keepKey]);

  return {
    state,
    saved: useCallback((next: InstallState) => dispatch({ type: "saved", state: next }), []),
    setMode: useCallback((mode: Prefs["mode"]) => dispatch({ type: "mode", mode }), []),
    changeSsh: useCallback((change: SshCardChange) => dispatch({ type: "sshCard", change }), []),
    keyGenerated: useCallback((pair: SshKeyPair) => dispatch({ type: "keyGenerated", pair }), []),
  };
}
