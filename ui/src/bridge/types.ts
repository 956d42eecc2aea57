// Records that cross the bridge, as the back end writes them.

// The kind of flash an image takes; the page decides by this, never by id.
export type FlashRoute = "plain" | "settings" | "pell" | "pi5";

export interface CatalogImage {
  id: string;
  name: string;
  subtitle: string;
  arch: string;
  path: string;
  available: boolean;
  downloadable: boolean;
  status: "ready" | "download" | "unavailable";
  version: string;
  size: string | null;
  // The image file's bytes; null when the file is not on this computer.
  size_bytes: number | null;
  icon: string;
  iso_version: string | null;
  expected_sha256: string | null;
  sha_source: string | null;
  route: FlashRoute;
}

export interface Drive {
  device: string;
  size: string;
  size_bytes: number;
  description: string;
  is_usb: boolean;
  is_sd: boolean;
  eligible: boolean;
  reason: string;
}

export interface Prefs {
  mode: "attended" | "unattended";
  remember: boolean;
  admin_username: string;
  hostname: string;
  timezone: string;
  keyboard: string;
  locale: string;
  ssh_enabled: boolean;
  ssh_authorized_key: string;
  ssh_key_name: string;
  wifi_ssid: string;
  wifi_country: string;
  wifi_hidden: boolean;
  wifi_band: string;
}

export interface SettingsView {
  prefs: Prefs;
  has_ssh_key: boolean;
  has_luks: boolean;
  has_admin_password: boolean;
  has_wifi_psk: boolean;
}

export interface Progress {
  percent: number | null;
  line: string;
}

export type FlashPhaseName = "prepare" | "write" | "verify";

export interface PhaseEvent {
  phase: FlashPhaseName;
  step: number;
  steps: number;
  eta_secs: number | null;
}

export type SpeedTier = "high" | "standard" | "slow";

export interface WriteSpeed {
  mbps: number;
  tier: SpeedTier;
  label: string;
}

export interface FlashDone {
  success: boolean;
  message: string;
}

// A check of a stick against its image ends like a flash: on a mismatch the
// message carries the same DETAILS block as a read-back failure.
export interface VerifyDone {
  success: boolean;
  message: string;
}

export interface DownloadProgress {
  image_id: string;
  percent: number | null;
  line: string;
}

export interface DownloadDone {
  image_id: string;
  success: boolean;
  message: string;
}

export interface AdoptionStarted {
  enrollment_id: string;
}

// The adoption service's answer; the page reads only its stage.
export interface AdoptionStatus {
  stage?: string;
  [field: string]: unknown;
}

// Per-flash settings for the image that takes install settings.
export interface FlashConfig {
  prefs: Prefs;
  luks_passphrase?: string;
  admin_password?: string;
  wifi_psk?: string;
}

export interface SshKeyPair {
  public_key: string;
  private_key: string;
  fingerprint: string;
  comment: string;
}

// What save_settings takes: the prefs, and each secret only when typed.
export interface SettingsInput {
  prefs: Prefs;
  luks_passphrase?: string;
  admin_password?: string;
  wifi_psk?: string;
}

export interface WifiNetwork {
  ssid: string;
  secure: boolean;
  signal: number | null;
  current: boolean;
  bands: string[];
  security: string;
}

export interface WifiScan {
  networks: WifiNetwork[];
  redacted: boolean;
  known: string[];
  interface: string;
}

export type WifiTestOutcome = "success" | "wrong_password" | "error" | "not_in_range" | "timeout";

export interface WifiTestResult {
  outcome: WifiTestOutcome;
  message: string;
  previous: string | null;
  restored: boolean | null;
}

export type WifiTestPhaseName = "scanning" | "connecting" | "restoring";

export interface WifiTestPhase {
  phase: WifiTestPhaseName;
  ssid: string;
}

export type BurnResult = "success" | "failed" | "verified" | "verify-failed";

// One line of the burn ledger: a flash or a check of a stick.
export interface BurnRecord {
  id: number;
  // UTC, "YYYY-MM-DDTHH:MM:SSZ"; "" when the ledger line had none.
  time: string;
  iso: string;
  version: string;
  device: string;
  result: BurnResult;
  sha256: string | null;
  message: string;
}

export type BurnHistoryQuery = { limit?: number; before?: number };

// One page of the ledger, newest first.
export interface BurnHistoryPage {
  records: BurnRecord[];
  // Damaged ledger lines passed over for this page.
  skipped: number;
  // Where the next, older page starts; null when there is none.
  before: number | null;
}
