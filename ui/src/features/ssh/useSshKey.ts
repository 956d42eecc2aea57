import { useCallback, useMemo, useRef } from "react";

import { sshGenerate, sshKeychainLoad, sshKeyNameClean, sshKeyNameDefault } from "../../bridge/commands";
import type { SshKeyPair } from "../../bridge/types";

export interface SshKeyCommands {
  generate: (hostname: string, keyName: string) => Promise<SshKeyPair>;
  // A fresh default name for keys of this host; "" when the back end gives none.
  defaultName: (hostname: string) => Promise<string>;
  // The typed name as the key's comment will read; null when it cannot be cleaned.
  cleanName: (name: string, hostname: string) => Promise<string | null>;
  // The private key kept in the secret store, or null when there is none to read.
  loadSaved: () => Promise<string | null>;
}

// The back-end calls of one SSH key widget.
export function useSshKey(): SshKeyCommands {
  // Each default is random: the first display's generation and the fill of an
  // empty name field must share one answer, or the field names another key.
  const pendingDefault = useRef<{ hostname: string; name: Promise<string> } | null>(null);

  const defaultName = useCallback((hostname: string) => {
    const pending = pendingDefault.current;
    if (pending?.hostname === hostname) return pending.name;
    const name = sshKeyNameDefault(hostname).catch(() => "");
    pendingDefault.current = { hostname, name };
    void name.then(() => {
      if (pendingDefault.current?.name === name) pendingDefault.current = null;
    });
    return name;
  }, []);

  const cleanName = useCallback(
    (name: string, hostname: string) => sshKeyNameClean(name, hostname).catch(() => null),
    [],
  );

  const loadSaved = useCallback(() => sshKeychainLoad().catch(() => null), []);

  return useMemo(() => ({ generate: sshGenerate, defaultName, cleanName, loadSaved }), [defaultName, cleanName, loadSaved]);
}
