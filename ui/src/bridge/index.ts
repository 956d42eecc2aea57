// The page's only way to the back end: commands answer once, events stream in.
// The native shell injects `window.__KILN__` before any page script runs; tests
// put a fake in its place.

export type CommandName =
  | "catalog"
  | "list_drives"
  | "get_settings"
  | "save_settings"
  | "flash_image"
  | "download_image"
  | "adoption_status"
  | "scrub_config"
  | "ssh_generate"
  | "ssh_keychain_store"
  | "ssh_keychain_load"
  | "ssh_key_name_default"
  | "ssh_key_name_clean"
  | "wifi_scan"
  | "wifi_test"
  | "burn_history"
  | "verify_stick";

export type EventName =
  | "flash-progress"
  | "flash-phase"
  | "write-speed"
  | "flash-done"
  | "download-progress"
  | "download-done"
  | "adoption-started"
  | "wifi-test-phase"
  | "verify-done";

export type CommandArgs = Record<string, unknown>;
export type Unlisten = () => void;

export interface NativeBridge {
  // Rejects with the back end's error text, unchanged.
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __KILN__?: NativeBridge;
  }
}

const UNREACHABLE = "The back end is not reachable: this page runs only inside Brenlowe Kiln Press.";

// Outside the program (a browser on the dev server) every call rejects with
// UNREACHABLE, so the screen shows why nothing loads.
export function invoke<T>(cmd: CommandName, args: CommandArgs = {}): Promise<T> {
  const bridge = window.__KILN__;
  if (!bridge) return Promise.reject(UNREACHABLE);
  return bridge.invoke(cmd, args) as Promise<T>;
}

export function listen<T>(event: EventName, handler: (payload: T) => void): Unlisten {
  const bridge = window.__KILN__;
  if (!bridge) return () => {};
  return bridge.listen(event, (payload) => handler(payload as T));
}
