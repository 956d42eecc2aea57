import { describe, expect, it } from "vitest";

import { SETTINGS_VIEW } from "../../test/fixtures";
import { installReadiness, privateKeyWarning, sshCardShown } from "./installReadiness";
import { DEFAULT_PREFS, type InstallState } from "./installState";

type Change = Partial<Omit<InstallState, "prefs">> & { prefs?: Partial<InstallState["prefs"]> };

function state(change: Change = {}): InstallState {
  return {
    secrets: {},
    view: { ...SETTINGS_VIEW, has_luks: false, has_admin_password: false },
    ssh: null,
    sshOwn: false,
    sshConfirmed: false,
    ...change,
    prefs: { ...DEFAULT_PREFS, mode: "unattended", admin_username: "ada", ...change.prefs },
  };
}

describe("installReadiness", () => {
  it.each<[string, InstallState | null, string | null]>([
    ["not loaded", null, null],
    ["attended asks for everything", state({ prefs: { mode: "attended", admin_username: "" } }), null],
    ["no user name first", state({ prefs: { admin_username: "" } }), "Set the admin username in Settings."],
    ["then the disk passphrase", state(), "Set the disk passphrase in Settings."],
    ["typed passphrase counts", state({ secrets: { luks_passphrase: "x" } }), "Set the admin password in Settings."],
    [
      "stored passphrase counts",
      state({ view: { ...SETTINGS_VIEW, has_luks: true, has_admin_password: false } }),
      "Set the admin password in Settings.",
    ],
    ["typed admin password counts", state({ secrets: { luks_passphrase: "x", admin_password: "y" } }), null],
    [
      "stored secrets count",
      state({ view: { ...SETTINGS_VIEW, has_luks: true, has_admin_password: true } }),
      null,
    ],
  ])("%s", (_, input, message) => {
    expect(installReadiness(input)).toBe(message);
  });
});

describe("the SSH card and its private-key warning", () => {
  it.each<[string, InstallState, boolean, boolean, boolean]>([
    ["SSH off", state(), true, false, false],
    ["SSH on, nothing confirmed", state({ prefs: { ssh_enabled: true } }), true, true, true],
    ["another image", state({ prefs: { ssh_enabled: true } }), false, false, false],
    ["own key", state({ prefs: { ssh_enabled: true }, sshOwn: true }), true, true, false],
    ["key saved", state({ prefs: { ssh_enabled: true }, sshConfirmed: true }), true, true, false],
    ["attended", state({ prefs: { ssh_enabled: true, mode: "attended" } }), true, false, false],
  ])("%s", (_, input, settingsImage, card, warning) => {
    expect(sshCardShown(input, settingsImage)).toBe(card);
    expect(privateKeyWarning(input, settingsImage)).toBe(warning);
  });
});
