// One typed call per back-end command the page uses. A rejection carries the
// back end's error text unchanged.

import { invoke } from ".";
import type { AdoptionStatus, CatalogImage, Drive, FlashConfig, SettingsView } from "./types";

export const catalog = () => invoke<CatalogImage[]>("catalog");

export const listDrives = () => invoke<Drive[]>("list_drives");

export const getSettings = () => invoke<SettingsView>("get_settings");

export const flashImage = (imageId: string, device: string, config: FlashConfig | null) =>
  invoke<null>("flash_image", { imageId, device, config });

export const downloadImage = (imageId: string) => invoke<null>("download_image", { imageId });

export const adoptionStatus = (enrollmentId: string) => invoke<AdoptionStatus>("adoption_status", { enrollmentId });
