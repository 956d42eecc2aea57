// One typed call per back-end command the page uses. A rejection carries the
// back end's error text unchanged.

import { invoke } from ".";
import type {
  AdoptionStatus,
  BurnHistoryPage,
  BurnHistoryQuery,
  CatalogImage,
  Drive,
  FlashConfig,
  SettingsInput,
  SettingsView,
  SshKeyPair,
  WifiScan,
  WifiTestResult,
} from "./types";

export const catalog = () => invoke<CatalogImage[]>("catalog");

export const listDrives = () => invoke<Drive[]>("list_drives");

export const getSettings = () => invoke<SettingsView>("get_settings");

export const saveSettings = (input: SettingsInput) => invoke<SettingsView>("save_settings", { input });

export const flashImage = (imageId: string, device: string, config: FlashConfig | null) =>
  invoke<null>("flash_image", { imageId, device, config });

export const downloadImage = (imageId: string) => invoke<null>("download_image", { imageId });

export const adoptionStatus = (enrollmentId: string) => invoke<AdoptionStatus>("adoption_status", { enrollmentId });

export const scrubConfig = (device: string) => invoke<string>("scrub_config", { device });

export const sshGenerate = (hostname: string, keyName: string) =>
  invoke<SshKeyPair>("ssh_generate", { hostname, keyName });

export const sshKeyNameDefault = (hostname: string) => invoke<string>("ssh_key_name_default", { hostname });

export const sshKeyNameClean = (name: string, hostname: string) =>
  invoke<string>("ssh_key_name_clean", { name, hostname });

export const sshKeychainStore = (privateKey: string | null) => invoke<null>("ssh_keychain_store", { privateKey });

export const sshKeychainLoad = () => invoke<string | null>("ssh_keychain_load");

export const wifiScan = () => invoke<WifiScan>("wifi_scan");

export const wifiTest = (ssid: string, psk: string) => invoke<WifiTestResult>("wifi_test", { ssid, psk });

export const burnHistory = (query: BurnHistoryQuery = {}) => invoke<BurnHistoryPage>("burn_history", query);

// Reads the stick back and compares it with the image; it never writes.
export const verifyStick = (imageId: string, device: string) => invoke<null>("verify_stick", { imageId, device });
