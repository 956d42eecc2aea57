import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { SETTINGS_VIEW } from "../../test/fixtures";
import { callsOf, renderScreen, settle } from "../../test/renderScreen";
import { DEFAULT_PREFS } from "../install/installState";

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
