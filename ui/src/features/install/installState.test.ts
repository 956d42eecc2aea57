import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../../test/fakeBridge";
import { SETTINGS_VIEW } from "../../test/fixtures";
import { DEFAULT_PREFS, defaultTimeZone, loadInstallState } from "./installState";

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
