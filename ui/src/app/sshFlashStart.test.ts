import { describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../../test/fakeBridge";
import { SETTINGS_VIEW } from "../../test/fixtures";
import { DEFAULT_PREFS, type InstallState } from "../install/installState";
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
      const start = await sshFlashStart(state, false, (next) => next);
      expect(start).toEqual({ kind: "go", prefs: state.prefs, context: null, state });
    }
  });

  it("generates a key when there is none, keeps it, and then asks about the private key", async () => {
    const bridge = installFakeBridge({ ssh_generate: () => PAIR });
    const adopt = vi.fn((next: InstallState) => next);
    const start = await sshFlashStart(unattended({}, { ssh_key_name: "lab-key" }), false, adopt);
    expect(bridge.calls).toEqual([{ cmd: "ssh_generate", args: { hostname: "brenlowe", keyName: "lab-key" } }]);
    expect(adopt).toHaveBeenCalledOnce();
    expect(start.kind).toBe("ask");
    expect(start.state.ssh).toEqual(PAIR);
    expect(start.state.prefs.ssh_authorized_key).toBe(PAIR.public_key);
  });

  it("flashes anyway with the generated key and remembers that it was not confirmed", async () => {
    installFakeBridge({ ssh_generate: () => PAIR });
    const start = await sshFlashStart(unattended({}, { hostname: "Lab" }), true, (next) => next);
    expect(start).toMatchObject({
      kind: "go",
      prefs: { ssh_authorized_key: PAIR.public_key },
      context: { enabled: true, admin: "ada", host: "Lab", confirmed: false },
    });
  });

  it.each<[string, InstallState, string]>([
    ["a held pair", unattended({ ssh: PAIR, sshConfirmed: true }), PAIR.public_key],
    ["a saved public key", unattended({ sshConfirmed: true }, { ssh_authorized_key: "ssh-ed25519 SAVED k" }), "ssh-ed25519 SAVED k"],
    ["the user's own key", unattended({ sshOwn: true }, { ssh_authorized_key: "ssh-ed25519 OWN k" }), "ssh-ed25519 OWN k"],
  ])("uses %s without generating or asking", async (_, state, key) => {
    const bridge = installFakeBridge();
    const start = await sshFlashStart(state, false, (next) => next);
    expect(bridge.calls).toEqual([]);
    expect(start).toMatchObject({ kind: "go", prefs: { ssh_authorized_key: key } });
  });

  it("stops with the generator's error and keeps the state", async () => {
    installFakeBridge({
      ssh_generate: () => {
        throw "ssh-keygen is not installed";
      },
    });
    const state = unattended();
    const start = await sshFlashStart(state, true, (next) => next);
    expect(start).toEqual({
      kind: "failed",
      message: "Could not generate an SSH key for this device: ssh-keygen is not installed",
      state,
    });
  });
});
