import type { CatalogImage, Drive, SettingsView } from "../bridge/types";
import { DEFAULT_PREFS } from "../features/install";

export const DIGEST = "9f2c0d4e5b6a7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7081";

export function image(overrides: Partial<CatalogImage> & { id: string }): CatalogImage {
  return {
    name: overrides.id,
    subtitle: "",
    arch: "x86_64",
    path: `/cache/${overrides.id}.iso`,
    available: true,
    downloadable: false,
    status: "ready",
    version: "1.0.0",
    size: "1.2 GB",
    size_bytes: 1_200_000_000,
    icon: "",
    iso_version: null,
    expected_sha256: DIGEST,
    sha_source: "build record",
    route: "plain",
    ...overrides,
  };
}

// The five catalog entries as a machine with two images on disk lists them.
export const CATALOG: CatalogImage[] = [
  image({
    id: "tovrin-zephra-intel",
    name: "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2",
    subtitle: "Fedora Server 44 · offline DVD · BTRFS · Wi-Fi + tailnet · DreamQuest N95",
    version: "0.3.2",
    iso_version: "0.3.2-b7",
    icon: "zephra",
    route: "plain",
    size: "2.1 GB",
    size_bytes: 2_100_000_000,
  }),
  image({
    id: "tovrin-dunmar-intel",
    name: "Brenlowe OS (Dunmar) — Intel",
    subtitle: "Fedora CoreOS 44 · immutable · DreamQuest N95 (production, later)",
    version: "unreleased",
    icon: "dunmar",
    route: "plain",
    available: false,
    status: "unavailable",
    size: null,
    size_bytes: null,
    expected_sha256: null,
    sha_source: null,
  }),
  image({
    id: "tovrin-linux-legion5",
    name: "Brenlowe OS — Legion 5 · v3.2.0",
    subtitle: "Fedora 45 Workstation · unattended wipe · LUKS2 + Btrfs",
    version: "3.2.0",
    icon: "halden",
    route: "settings",
    size: "4.0 GB",
    size_bytes: 4_000_000_000,
    expected_sha256: null,
    sha_source: null,
  }),
  image({
    id: "tovrin-pell-arm64",
    name: "Brenlowe OS Pell — Pi 4 / CM4",
    subtitle: "Fedora IoT 44 · Pi 4 / CM4 · headless Wi-Fi + tailnet",
    arch: "aarch64",
    icon: "pell",
    route: "pell",
    available: false,
    downloadable: true,
    status: "download",
    size: null,
    size_bytes: null,
    expected_sha256: null,
    sha_source: null,
  }),
  image({
    id: "tovrin-pell-pi5-arm64",
    name: "Brenlowe OS Pell — Pi 5 / CM5 · v0.2 preview",
    subtitle: "Fedora IoT 44 · ARM64 · wired first boot · tailnet + call-home",
    arch: "aarch64",
    icon: "pell",
    route: "pi5",
    available: false,
    downloadable: true,
    status: "download",
    size: null,
    size_bytes: null,
    expected_sha256: null,
    sha_source: null,
  }),
];

export function drive(overrides: Partial<Drive> & { device: string }): Drive {
  return {
    size: "31.0 GB",
    size_bytes: 31_000_000_000,
    description: "SanDisk Ultra",
    is_usb: true,
    is_sd: false,
    eligible: true,
    reason: "",
    ...overrides,
  };
}

export const STICK = drive({ device: "/dev/disk4" });

export const SETTINGS_VIEW: SettingsView = {
  prefs: { ...DEFAULT_PREFS, hostname: "", keyboard: "", locale: "" },
  has_ssh_key: false,
  has_luks: false,
  has_admin_password: false,
  has_wifi_psk: false,
};
