import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../../test/fakeBridge";
import { SETTINGS_VIEW } from "../../test/fixtures";
import { CATALOG } from "../../test/fixtures";
import { DEFAULT_PREFS, defaultTimeZone, flashConfig, loadInstallState, type InstallState } from "./installState";

describe("loadInstallState", () => {
  it("overlays the saved settings on the defaults and fills an empty time zone", async () => {
    installFakeBridge({
      get_settings: () => ({
        ...SETTINGS_VIEW,
        prefs: { mode: "unattended", hostname: "lab", timezone: "", keyboard: "de" },
        has_luks: true,
      }),
    });
    const state = await loadInstallState();
    expect(state.prefs).toEqual({
      ...DEFAULT_PREFS,
      mode: "unattended",
      hostname: "lab",
      keyboard: "de",
      timezone: defaultTimeZone(),
    });
    expect(state.view?.has_luks).toBe(true);
    expect(state).toMatchObject({ secrets: {}, ssh: null, sshOwn: false, sshConfirmed: false });
  });

  it("gives never-saved settings the default keyboard and language, which the choosers offer", async () => {
    installFakeBridge({ get_settings: () => SETTINGS_VIEW });
    const state = await loadInstallState();
    expect(SETTINGS_VIEW.prefs).toMatchObject({ keyboard: "", locale: "", hostname: "" });
    expect(state.prefs).toMatchObject({ keyboard: "us", locale: "en_US.UTF-8", hostname: "" });
  });

  it.each([
    ["a saved public key without a stored private key", "ssh-ed25519 AAAA me", false, true],
    ["a saved public key with its private key stored", "ssh-ed25519 AAAA me", true, false],
    ["no public key", "", false, false],
  ])("decides from %s whether the key is the user's own", async (_, key, hasKey, own) => {
    installFakeBridge({
      get_settings: () => ({ ...SETTINGS_VIEW, prefs: { ...SETTINGS_VIEW.prefs, ssh_authorized_key: key }, has_ssh_key: hasKey }),
    });
    expect((await loadInstallState()).sshOwn).toBe(own);
  });

  it("falls back to the defaults when the settings cannot be read", async () => {
    installFakeBridge({});
    const state = await loadInstallState();
    expect(state.prefs).toEqual({ ...DEFAULT_PREFS, timezone: defaultTimeZone() });
    expect(state.view).toBeNull();
  });
});

describe("flashConfig", () => {
  const state: InstallState = {
    prefs: { ...DEFAULT_PREFS, mode: "unattended", admin_username: "ops" },
    secrets: { luks_passphrase: "correct horse", admin_password: "battery staple" },
    view: null,
    ssh: null,
    sshOwn: false,
    sshConfirmed: false,
  };
  const byId = (id: string) => CATALOG.find((entry) => entry.id === id);

  it("gives the settings image the prefs and this run's secrets at the top level", () => {
    expect(flashConfig(byId("tovrin-linux-legion5"), state)).toEqual({
      prefs: state.prefs,
      luks_passphrase: "correct horse",
      admin_password: "battery staple",
    });
  });

  it.each([
    ["a plain image", byId("tovrin-zephra-intel"), state],
    ["a Pi image", byId("tovrin-pell-arm64"), state],
    ["settings not loaded yet", byId("tovrin-linux-legion5"), null],
    ["no image", undefined, state],
  ])("gives none for %s", (_, image, installState) => {
    expect(flashConfig(image, installState)).toBeNull();
  });
});
