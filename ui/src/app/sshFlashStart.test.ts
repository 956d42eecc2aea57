import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fakeBridge";
import { SETTINGS_VIEW } from "../test/fixtures";
import { DEFAULT_PREFS, type InstallState } from "../features/install";
import { sshFlashStart } from "./sshFlashStart";

const PAIR = {
  public_key: "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBrand lab",
  private_key: "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n",
  fingerprint: "SHA256:abc",
  comment: "lab",
};

function unattended(change: Partial<InstallState> = {}, prefs: Partial<InstallState["prefs"]> = {}): InstallState {
  return {
    secrets: {},
    view: SETTINGS_VIEW,
    ssh: null,
    sshOwn: false,
    sshConfirmed: false,
    ...change,
    prefs: { ...DEFAULT_PREFS, mode: "unattended", ssh_enabled: true, admin_username: "ada", hostname: "", ...prefs },
  };
}

describe("starting a flash with SSH on", () => {
  it("goes on without SSH when it is off or the install is attended", async () => {
    installFakeBridge();
    for (const state of [unattended({}, { ssh_enabled: false }), unattended({}, { mode: "attended" })]) {
      const start = await sshFlashStart(state, false);
      expect(start).toEqual({ kind: "go", prefs: state.prefs, context: null, generated: null });
    }
  });

  it("generates a key for the host the installer gives the machine, hands it over, and then asks about the private key", async () => {
    const bridge = installFakeBridge({ ssh_generate: () => PAIR });
    const start = await sshFlashStart(unattended({}, { ssh_key_name: "lab-key" }), false);
    expect(bridge.calls).toEqual([{ cmd: "ssh_generate", args: { hostname: "legion5", keyName: "lab-key" } }]);
    expect(start).toEqual({ kind: "ask", generated: PAIR });
  });

  it.each([
    ["the host name set", "Lab", "Lab"],
    ["no host name: the installer's own", "", "legion5"],
  ])("flashes anyway with the generated key, logging in at %s", async (_, hostname, host) => {
    installFakeBridge({ ssh_generate: () => PAIR });
    const start = await sshFlashStart(unattended({}, { hostname }), true);
    expect(start).toMatchObject({
      kind: "go",
      prefs: { ssh_authorized_key: PAIR.public_key, ssh_key_name: PAIR.comment },
      context: { enabled: true, admin: "ada", host, confirmed: false },
      generated: PAIR,
    });
  });

  it.each<[string, InstallState, string]>([
    ["a held pair", unattended({ ssh: PAIR, sshConfirmed: true }), PAIR.public_key],
    ["a saved public key", unattended({ sshConfirmed: true }, { ssh_authorized_key: "ssh-ed25519 SAVED k" }), "ssh-ed25519 SAVED k"],
    ["the user's own key", unattended({ sshOwn: true }, { ssh_authorized_key: "ssh-ed25519 OWN k" }), "ssh-ed25519 OWN k"],
  ])("uses %s without generating or asking", async (_, state, key) => {
    const bridge = installFakeBridge();
    const start = await sshFlashStart(state, false);
    expect(bridge.calls).toEqual([]);
    expect(start).toMatchObject({ kind: "go", prefs: { ssh_authorized_key: key }, generated: null });
  });

  it("stops with the generator's error", async () => {
    installFakeBridge({
      ssh_generate: () => {
        throw "ssh-keygen is not installed";
      },
    });
    const start = await sshFlashStart(unattended(), true);
    expect(start).toEqual({
      kind: "failed",
      message: "Could not generate an SSH key for this device: ssh-keygen is not installed",
    });
  });
});
