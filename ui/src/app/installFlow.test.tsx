import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { SETTINGS_VIEW } from "../test/fixtures";
import { callsOf, renderScreen, settle } from "../test/renderScreen";
import { DEFAULT_PREFS } from "../features/install";

const LEGION = /Legion 5/;
const FLASH = /Flash SD \/ USB/;
const PAIR = {
  public_key: "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKzA4+oPq6Sx8aW1Tn6Ztf7yq1rUoQ5F3oQhJ0u7Y1sS lab",
  private_key: "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n-----END OPENSSH PRIVATE KEY-----\n",
  fingerprint: "SHA256:x",
  comment: "lab",
};

function settings(prefs: Partial<typeof DEFAULT_PREFS>, flags: Partial<typeof SETTINGS_VIEW> = {}) {
  return () => ({ ...SETTINGS_VIEW, ...flags, prefs: { ...DEFAULT_PREFS, ...prefs } });
}

describe("the settings image on the main screen", () => {
  it("shows what an unattended install still lacks, one item at a time, and holds Flash back", async () => {
    const { user } = await renderScreen({ get_settings: settings({ mode: "unattended" }) });
    await user.click(screen.getByRole("button", { name: LEGION }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    const strip = screen.getByRole("region", { name: "Install" });
    expect(strip).toHaveTextContent("Set the admin username in Settings.");
    expect(strip).not.toHaveTextContent("Set the disk passphrase");
    expect(screen.getByRole("button", { name: FLASH })).toBeDisabled();
    expect(screen.getByRole("button", { name: FLASH })).toHaveAccessibleDescription("Set the admin username in Settings.");

    // Attended asks for everything at install time: nothing is missing.
    await user.click(within(strip).getByRole("button", { name: "Attended" }));
    expect(strip).toHaveTextContent("The installer will ask for the disk passphrase and your account.");
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
  });

  it("disables the gear while a flash runs", async () => {
    const { user } = await renderScreen();
    const gear = screen.getByRole("button", { name: "Install settings" });
    expect(gear).toBeEnabled();
    await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Erase & Flash" }));
    expect(gear).toBeDisabled();
  });

  it("keeps everything that feeds a running flash still until it ends, the SSH card included", async () => {
    const ready = { mode: "unattended", admin_username: "ada", ssh_enabled: true, ssh_authorized_key: PAIR.public_key } as const;
    const { fake, user } = await renderScreen({
      get_settings: settings(ready, { has_luks: true, has_admin_password: true, has_ssh_key: true }),
    });
    await user.click(screen.getByRole("button", { name: LEGION }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    const card = screen.getByRole("region", { name: "SSH key" });
    const strip = screen.getByRole("region", { name: "Install" });
    const changers = () => [
      within(card).getByRole("textbox", { name: "Key name" }),
      within(card).getByRole("button", { name: "Regenerate" }),
      within(card).getByRole("button", { name: "Use my own public key" }),
      within(card).getByRole("checkbox", { name: "I saved my private key" }),
      within(strip).getByRole("button", { name: "Settings" }),
      within(strip).getByRole("button", { name: "Attended" }),
    ];
    for (const control of changers()) expect(control).toBeEnabled();

    await user.click(within(card).getByRole("checkbox", { name: "I saved my private key" }));
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Erase & Flash" }));
    expect(callsOf(fake, "flash_image")).toHaveLength(1);
    for (const control of changers()) expect(control).toBeDisabled();
    // What was written can still be read.
    expect(within(card).getByRole("button", { name: "Reveal private key" })).toBeEnabled();

    act(() => fake.emit("flash-done", { success: true, message: "Flash complete." }));
    await user.click(screen.getByRole("button", { name: "Burn another" }));
    for (const control of changers()) expect(control).toBeEnabled();
  });

  it("with SSH on and no key: generates one, asks about the private key, and after Flash anyway says how to log in", async () => {
    const ready = { mode: "unattended", admin_username: "ada", hostname: "Lab Box", ssh_enabled: true } as const;
    const { fake, user } = await renderScreen({
      get_settings: settings(ready, { has_luks: true, has_admin_password: true, has_ssh_key: true }),
      ssh_generate: () => PAIR,
      ssh_key_name_default: () => "lab-box",
    });
    await user.click(screen.getByRole("button", { name: LEGION }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: FLASH }));

    const confirm = screen.getByRole("dialog", { name: "Erase and flash?" });
    expect(confirm).toHaveTextContent("You have not confirmed saving your private key.");
    await user.click(within(confirm).getByRole("button", { name: "Flash anyway" }));
    await settle();

    expect(callsOf(fake, "ssh_generate").map((call) => call.args)).toEqual([{ hostname: "Lab Box", keyName: "lab-box" }]);
    const [flash] = callsOf(fake, "flash_image");
    expect(flash.args).toMatchObject({ imageId: "tovrin-linux-legion5", config: { prefs: { ssh_authorized_key: PAIR.public_key } } });

    act(() => fake.emit("flash-done", { success: true, message: "Flash complete — read-back verified, bootable USB written." }));
    const banner = screen.getByRole("status");
    expect(banner).toHaveTextContent("Log in with: ssh ada@labbox.local");
    expect(banner).toHaveTextContent("Reminder: the private key is not stored anywhere else.");
  });

  it("from the key question, Reveal & copy shows the key and Erase & Flash waits for the tick", async () => {
    const ready = { mode: "unattended", admin_username: "ada", ssh_enabled: true } as const;
    const { fake, user } = await renderScreen({
      get_settings: settings(ready, { has_luks: true, has_admin_password: true }),
      ssh_generate: () => PAIR,
      ssh_key_name_default: () => "brenlowe",
    });
    await settle();
    await user.click(screen.getByRole("button", { name: LEGION }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await settle();
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Reveal & copy" }));

    const dialog = screen.getByRole("dialog", { name: "SSH private key" });
    expect(within(dialog).getByText("Copy your SSH key")).toBeInTheDocument();
    const flash = within(dialog).getByRole("button", { name: "Erase & Flash" });
    expect(flash).toBeDisabled();
    await user.click(within(dialog).getByRole("checkbox", { name: "I saved my private key" }));
    expect(flash).toBeEnabled();
    await user.click(flash);
    await settle();
    expect(callsOf(fake, "flash_image")).toHaveLength(1);
    act(() => fake.emit("flash-done", { success: true, message: "Flash complete." }));
    expect(screen.getByRole("status")).not.toHaveTextContent("Reminder");
  });
});

describe("the SSH key at flash start", () => {
  const ready = { mode: "unattended", admin_username: "ada", ssh_enabled: true } as const;
  // Remember on, the private key of an earlier run in the keyring, its public half lost:
  // the flash makes a new pair.
  const remembered = settings({ ...ready, remember: true }, { has_luks: true, has_admin_password: true, has_ssh_key: true });

  async function flashAnyway(answers: Parameters<typeof renderScreen>[0]) {
    const view = await renderScreen({ ssh_generate: () => PAIR, save_settings: () => SETTINGS_VIEW, ssh_keychain_store: () => null, ...answers });
    await view.user.click(screen.getByRole("button", { name: LEGION }));
    await view.user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await view.user.click(screen.getByRole("button", { name: FLASH }));
    await view.user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Flash anyway" }));
    await settle();
    return view;
  }

  it("with Remember on keeps the generated pair whole: the public key with the settings, the private one in the keyring", async () => {
    const { fake } = await flashAnyway({ get_settings: remembered });
    expect(callsOf(fake, "ssh_keychain_store").map((call) => call.args)).toEqual([{ privateKey: PAIR.private_key }]);
    expect(callsOf(fake, "save_settings").map((call) => call.args.input)).toEqual([
      { prefs: expect.objectContaining({ ssh_authorized_key: PAIR.public_key, ssh_key_name: PAIR.comment }) },
    ]);
    // The card shows the key on the stick, named as its comment says.
    const card = screen.getByRole("region", { name: "SSH key" });
    expect(within(card).getByRole("group", { name: "Public key (goes on the stick)" })).toHaveTextContent(PAIR.public_key);
    expect(within(card).getByRole("textbox", { name: "Key name" })).toHaveValue(PAIR.comment);
  });

  it("with Remember off keeps nothing", async () => {
    const { fake } = await flashAnyway({ get_settings: settings(ready, { has_luks: true, has_admin_password: true, has_ssh_key: true }) });
    expect(callsOf(fake, "flash_image")).toHaveLength(1);
    expect(callsOf(fake, "ssh_keychain_store")).toEqual([]);
    expect(callsOf(fake, "save_settings")).toEqual([]);
  });

  it("with no host name set, names the key for the installer's host and says to log in there", async () => {
    const { fake } = await flashAnyway({
      get_settings: settings({ ...ready, hostname: "" }, { has_luks: true, has_admin_password: true, has_ssh_key: true }),
    });
    expect(callsOf(fake, "ssh_generate").map((call) => call.args.hostname)).toEqual(["legion5"]);
    act(() => fake.emit("flash-done", { success: true, message: "Flash complete." }));
    expect(screen.getByRole("status")).toHaveTextContent("Log in with: ssh ada@legion5.local");
  });
});

describe("the key-save dialog", () => {
  it("opens on copying the private key, the action it is there for", async () => {
    const ready = { mode: "unattended", admin_username: "ada", ssh_enabled: true } as const;
    const { user } = await renderScreen({
      get_settings: settings(ready, { has_luks: true, has_admin_password: true }),
      ssh_generate: () => PAIR,
    });
    await user.click(screen.getByRole("button", { name: LEGION }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await settle();
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Reveal & copy" }));
    const dialog = screen.getByRole("dialog", { name: "SSH private key" });
    expect(within(dialog).getByRole("button", { name: "Copy private key" })).toHaveFocus();
  });
});
