import { useState } from "react";

import { saveSettings, sshKeychainStore } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import type { Prefs } from "../../bridge/types";
import type { InstallState } from "../install";
import { saveInput, savedInstallState, secretsToSend, sshKeychainStep, type Draft } from "./saveRules";

// Saving the form: the settings and the secrets typed, then the SSH private
// key as Remember asks. A refusal stays on show until the next try.
export function useSaveSettings() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  // The install state as saved, or null when the back end refused it.
  const save = async (draft: Draft): Promise<InstallState | null> => {
    setError("");
    setSaving(true);
    const sent = secretsToSend(draft.secrets);
    try {
      const view = await saveSettings(saveInput(draft.prefs, sent));
      const step = sshKeychainStep(draft.prefs, draft.ssh, draft.sshOwn);
      // A key that could not be stored is still on the page; Save tries again.
      if (step !== "keep") await sshKeychainStore(step.store).catch(() => null);
      return savedInstallState(draft, sent, view);
    } catch (reason) {
      setError(errorText(reason));
      return null;
    } finally {
      setSaving(false);
    }
  };

  // The Wi-Fi test's "Save this network": the form as it is, this password only.
  const saveNetwork = async (prefs: Prefs, psk: string) => {
    await saveSettings({ prefs, ...(psk ? { wifi_psk: psk } : {}) });
  };

  return { saving, error, save, saveNetwork };
}
