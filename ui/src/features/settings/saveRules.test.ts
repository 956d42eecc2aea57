import { describe, expect, it } from "vitest";

import type { Prefs, SettingsView, SshKeyPair } from "../../bridge/types";
import { DEFAULT_PREFS } from "../install";
import {
  draftFrom,
  firstFaultyField,
  formErrors,
  savedInstallState,
  secretsToSend,
  sshKeychainStep,
  type Draft,
  type PanelSecrets,
} from "./saveRules";
import { secretField, startChange } from "./secretFieldState";

const PAIR: SshKeyPair = { public_key: "ssh-ed25519 AAAA lab", private_key: "-----BEGIN…", fingerprint: "SHA256:x", comment: "lab" };

const GOOD: Prefs = { ...DEFAULT_PREFS, mode: "unattended", admin_username: "ops", hostname: "lab-1" };

function typed(luks: string, admin: string, wifi = ""): PanelSecrets {
  return {
    luks: { ...secretField("", false), value: luks, confirm: luks },
    admin: { ...secretField("", false), value: admin, confirm: admin },
    wifi: { ...secretField("", false), value: wifi, confirm: "" },
  };
}

const SECRETS = typed("disk-pass-1", "admin-pass-1");

// The one fault of a form that has only one.
function saveError(draft: Parameters<typeof formErrors>[0]): string {
  return Object.values(formErrors(draft)).join(" | ");
}

describe("formErrors", () => {
  it("checks nothing in attended mode", () => {
    const prefs = { ...GOOD, mode: "attended" as const, admin_username: "", hostname: "-bad-" };
    expect(formErrors({ prefs, secrets: typed("", "") })).toEqual({});
  });

  const usernameRule = "Username: lowercase letters, digits, - or _, starting with a letter. Not root.";
  it.each([
    ["", "Enter an admin username."],
    ["root", usernameRule],
    ["1ops", usernameRule],
    ["Ops", usernameRule],
    ["op.s", usernameRule],
    ["a".repeat(33), usernameRule],
    ["a".repeat(32), ""],
    ["_ops", ""],
    ["ops-2_x", ""],
    ["admin", "Username: lowercase letters, digits, - or _, starting with a letter; not root/admin."],
    ["nobody", "Username: lowercase letters, digits, - or _, starting with a letter; not root/admin."],
  ])("user name %j: %j", (admin_username, error) => {
    expect(saveError({ prefs: { ...GOOD, admin_username }, secrets: SECRETS })).toBe(error);
  });

  const hostnameRule = "Hostname: letters, digits and dashes.";
  it.each([
    ["", ""],
    ["Lab-Box-01", ""],
    ["a".repeat(63), ""],
    ["a".repeat(64), hostnameRule],
    ["-lab", hostnameRule],
    ["lab-", hostnameRule],
    ["lab.local", hostnameRule],
    ["lab_box", hostnameRule],
  ])("host name %j: %j", (hostname, error) => {
    expect(saveError({ prefs: { ...GOOD, hostname }, secrets: SECRETS })).toBe(error);
  });

  it.each([
    ["no network name: the password is not checked", "", "short", ""],
    ["a network with an empty password", "Lab", "", ""],
    ["a network with a 64-character password", "Lab", "a".repeat(64), "Wi-Fi password must be at most 63 characters."],
    ["a network name over 32 bytes", "é".repeat(17), "", "Wi-Fi network name is longer than 32 bytes."],
  ])("%s", (_, wifi_ssid, wifi, error) => {
    expect(saveError({ prefs: { ...GOOD, wifi_ssid }, secrets: typed("disk-pass-1", "admin-pass-1", wifi) })).toBe(error);
  });

  it.each([
    ["a private key", "-----BEGIN OPENSSH PRIVATE KEY-----", "SSH public key must start with ssh-… (a public key, never a private one)."],
    ["two lines", "ssh-ed25519 AAAA\nssh-rsa BBBB", "SSH public key must start with ssh-… (a public key, never a private one)."],
    ["a public key", "ssh-ed25519 AAAA lab", ""],
  ])("refuses %s as the authorized key as the back end does", (_, ssh_authorized_key, error) => {
    expect(saveError({ prefs: { ...GOOD, ssh_enabled: true, ssh_authorized_key }, secrets: SECRETS })).toBe(error);
  });

  it("reports every fault at its own field, and the highest one takes the focus", () => {
    const secrets = typed("short", "admin-pass-1", "short");
    secrets.admin = { ...secrets.admin, confirm: "admin-pass-2" };
    const errors = formErrors({ prefs: { ...GOOD, admin_username: "root", wifi_ssid: "Lab", hostname: "-" }, secrets });
    expect(errors).toEqual({
      luks: "A disk passphrase must be at least 8 characters.",
      admin_username: usernameRule,
      admin_confirm: "The two admin passwords do not match.",
      wifi: "Wi-Fi password must be at least 8 characters.",
      hostname: "Hostname: letters, digits and dashes.",
    });
    expect(firstFaultyField(errors)).toBe("luks");
    expect(firstFaultyField({ hostname: "x", admin_username: "y" })).toBe("admin_username");
    expect(firstFaultyField({})).toBeNull();
  });

  it("accepts saved secrets without asking for them again", () => {
    const saved: PanelSecrets = {
      luks: secretField("", true),
      admin: secretField("session-pass", false),
      wifi: secretField("", true),
    };
    expect(saveError({ prefs: { ...GOOD, wifi_ssid: "Lab" }, secrets: saved })).toBe("");
    expect(saveError({ prefs: GOOD, secrets: { ...saved, luks: startChange(saved.luks) } })).toBe("");
  });
});

describe("secretsToSend", () => {
  it("omits empty values and Keychain values nobody replaced", () => {
    const secrets: PanelSecrets = {
      luks: secretField("", true),
      admin: startChange(secretField("session-pass", false)),
      wifi: secretField("", false),
    };
    expect(secretsToSend(secrets)).toEqual({ admin_password: "session-pass" });
  });
});

describe("sshKeychainStep", () => {
  const on = { ...GOOD, remember: true, ssh_enabled: true };
  it.each([
    ["remember and SSH on with a pair", on, PAIR, false, { store: PAIR.private_key }],
    ["a Keychain key not revealed in this run", on, null, false, "keep"],
    ["own-key mode", on, null, true, { store: null }],
    ["remember off", { ...on, remember: false }, PAIR, false, { store: null }],
    ["SSH off", { ...on, ssh_enabled: false }, PAIR, false, { store: null }],
  ] as const)("%s", (_, prefs, pair, own, step) => {
    expect(sshKeychainStep(prefs, pair, own)).toEqual(step);
  });
});

describe("savedInstallState", () => {
  const view: SettingsView = { prefs: GOOD, has_ssh_key: false, has_luks: true, has_admin_password: true, has_wifi_psk: false };
  const draft: Draft = { ...draftFrom({ prefs: GOOD, secrets: {}, view: null, ssh: PAIR, sshOwn: false, sshConfirmed: true }) };
  const sent = { luks_passphrase: "disk-pass-1" };

  it.each([
    ["Remember on keeps no secrets in the page", { ...GOOD, remember: true, ssh_enabled: true }, {}, true],
    ["Remember off keeps what was sent", { ...GOOD, ssh_enabled: true }, sent, true],
    ["SSH off drops the saved-key tick", GOOD, sent, false],
  ])("%s", (_, prefs, secrets, confirmed) => {
    expect(savedInstallState({ ...draft, prefs }, sent, view)).toEqual({
      prefs,
      secrets,
      view,
      ssh: PAIR,
      sshOwn: false,
      sshConfirmed: confirmed,
    });
  });
});

describe("draftFrom", () => {
  it("starts each secret from this run's value and the Keychain flags", () => {
    const view: SettingsView = { prefs: GOOD, has_ssh_key: false, has_luks: true, has_admin_password: false, has_wifi_psk: false };
    const draft = draftFrom({ prefs: GOOD, secrets: { admin_password: "session-pass" }, view, ssh: null, sshOwn: false, sshConfirmed: false });
    expect([draft.secrets.luks.chip, draft.secrets.admin.chip, draft.secrets.wifi.kind]).toEqual([
      "Saved in Keychain",
      "Set for this session",
      "new",
    ]);
  });
});
