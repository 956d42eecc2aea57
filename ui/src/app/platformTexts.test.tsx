import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { DEFAULT_PREFS } from "../features/install";
import { SETTINGS_VIEW } from "../test/fixtures";
import { onLinux } from "../test/platform";
import { renderScreen } from "../test/renderScreen";

// On a Mac the program's own texts, word for word; on Linux the same
// sentences in this computer's words.
const PLATFORMS = [
  {
    name: "a Mac",
    use: () => {},
    authorize: "Authorize the write (password / Touch ID)…",
    remember: "Settings are kept in this app; passwords go in your macOS Keychain only. Untick to keep nothing after you quit.",
    chip: "Disk passphrase: Saved in Keychain",
    scrub: "After installing, put the stick back in this Mac and wipe the settings file from it.",
    keyChip: "Private key saved in your Keychain",
    confirm: "Testing joins “Lab” from this Mac, which briefly drops",
    result: "This Mac can't see “Lab” (it may be a 5 GHz network out of range).",
    back: "Your Mac is back on “Office”.",
  },
  {
    name: "Linux",
    use: onLinux,
    authorize: "Authorize the write (administrator password)…",
    remember: "Settings are kept in this app; passwords go in your keyring only. Untick to keep nothing after you quit.",
    chip: "Disk passphrase: Saved in keyring",
    scrub: "After installing, put the stick back in this computer and wipe the settings file from it.",
    keyChip: "Private key saved in your keyring",
    confirm: "Testing joins “Lab” from this computer, which briefly drops",
    result: "This computer can't see “Lab” (it may be a 5 GHz network out of range).",
    back: "This computer is back on “Office”.",
  },
];

const LEGION = /Legion 5/;

describe.each(PLATFORMS)("on $name", (words) => {
  const settings = {
    ...SETTINGS_VIEW,
    prefs: { ...DEFAULT_PREFS, mode: "unattended" as const, admin_username: "ada", ssh_enabled: true, ssh_authorized_key: "ssh-ed25519 AAAAC3 lab" },
    has_luks: true,
    has_admin_password: true,
    has_ssh_key: true,
  };

  it("asks to authorize the write in this computer's words", async () => {
    words.use();
    const { fake, user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: /Flash SD \/ USB/ }));
    await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
    act(() => fake.emit("flash-progress", { percent: null, line: "Authorize the write (password / Touch ID)…" }));
    expect(screen.getByText(words.authorize)).toBeInTheDocument();
  });

  it("names where secrets and keys are kept, and this computer", async () => {
    words.use();
    const { user } = await renderScreen({
      get_settings: () => settings,
      wifi_test: () => ({
        outcome: "not_in_range",
        message: "This Mac can't see “Lab” (it may be a 5 GHz network out of range). Choose Save anyway to have the installer try it.",
        previous: "Office",
        restored: true,
      }),
    });
    await user.click(screen.getByRole("button", { name: LEGION }));
    expect(screen.getByText(words.keyChip)).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Install settings" }));
    const panel = screen.getByRole("dialog", { name: "Install settings" });
    expect(within(panel).getByText(words.remember)).toBeInTheDocument();
    expect(within(panel).getByRole("group", { name: words.chip })).toBeInTheDocument();
    expect(within(panel).getByText(words.scrub)).toBeInTheDocument();

    await user.click(within(panel).getByLabelText("Network name"));
    await user.paste("Lab");
    await user.click(within(panel).getByRole("button", { name: "Test connection" }));
    const startsWith = (start: string) => (text: string) => text.startsWith(start);
    expect(within(panel).getByText(startsWith(words.confirm))).toBeInTheDocument();
    await user.click(within(panel).getByRole("button", { name: "Test" }));
    expect(await within(panel).findByText(startsWith(words.result))).toBeInTheDocument();
    expect(within(panel).getByText(words.back)).toBeInTheDocument();
  });
});
