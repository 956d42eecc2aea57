import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import type { Prefs, SettingsView, WifiScan } from "../../bridge/types";
import { installFakeBridge } from "../../test/fakeBridge";
import { callsOf, settle } from "../../test/renderScreen";
import { DEFAULT_PREFS, defaultTimeZone, type InstallState } from "../install";
import { SettingsPanel } from "./SettingsPanel";

type Answers = Parameters<typeof installFakeBridge>[0];

const SAVED_VIEW: SettingsView = {
  prefs: DEFAULT_PREFS,
  has_ssh_key: false,
  has_luks: true,
  has_admin_password: true,
  has_wifi_psk: false,
};

// An unattended setup that passes every Save rule once its secrets are typed.
const READY: Prefs = { ...DEFAULT_PREFS, mode: "unattended", admin_username: "ops", timezone: "Europe/Berlin" };

function stateWith(prefs: Partial<Prefs> = {}, rest: Partial<InstallState> = {}): InstallState {
  return {
    prefs: { ...DEFAULT_PREFS, timezone: "Europe/Berlin", ...prefs },
    secrets: {},
    view: null,
    ssh: null,
    sshOwn: false,
    sshConfirmed: false,
    ...rest,
  };
}

function renderPanel(state: InstallState, { device = null, answers = {} }: { device?: string | null; answers?: Answers } = {}) {
  const fake = installFakeBridge({
    save_settings: () => SAVED_VIEW,
    ssh_keychain_store: () => null,
    ssh_key_name_default: () => "brenlowe-lab",
    ssh_generate: () => ({ public_key: "ssh-ed25519 AAAAC3 new", private_key: "PRIV", fingerprint: "SHA256:n", comment: "n" }),
    ...answers,
  });
  const onChange = vi.fn<(state: InstallState) => void>();
  const onClose = vi.fn<() => void>();
  const user = userEvent.setup();
  render(<SettingsPanel installState={state} onSaved={onChange} onClose={onClose} device={device} />);
  const savedInputs = () => callsOf(fake, "save_settings").map((call) => call.args.input);
  return { fake, user, onChange, onClose, savedInputs };
}

const save = () => screen.getByRole("button", { name: "Save" });

// Pasted in one go: typing re-renders the whole form once per character.
async function fill(user: ReturnType<typeof userEvent.setup>, label: string, value: string) {
  await user.click(screen.getByLabelText(label));
  await user.paste(value);
}

async function typeSecret(user: ReturnType<typeof userEvent.setup>, label: string, value: string, confirm = true) {
  await fill(user, label, value);
  if (confirm) await fill(user, `${label} (confirm)`, value);
}

describe("SettingsPanel layout", () => {
  it("is a dialog named Install settings whose mode switch shows the matching text", async () => {
    const { user } = renderPanel(stateWith());
    const dialog = screen.getByRole("dialog", { name: "Install settings" });
    expect(dialog).toHaveTextContent(
      "The installer asks for the disk passphrase, your account and everything else. Nothing is stored on the stick.",
    );
    expect(screen.queryByLabelText("Disk passphrase")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Unattended" }));
    expect(screen.getByRole("button", { name: "Unattended" })).toHaveAttribute("aria-pressed", "true");
    expect(dialog).toHaveTextContent(
      "The installer uses the settings below and runs on its own. They are written to a small config partition on the stick.",
    );
    expect(dialog).toHaveTextContent("The admin password is stored only as a hash.");
    expect(screen.getByLabelText("Disk passphrase")).toHaveAttribute("placeholder", "At least 8 characters");
    expect(screen.getByLabelText("Admin password")).toHaveAttribute("placeholder", "Password (at least 8)");
    expect(screen.getByLabelText("Wi-Fi password")).toHaveAttribute("placeholder", "Wi-Fi password");
    expect(screen.queryByLabelText("Wi-Fi password (confirm)")).toBeNull();
  });

  it("labels every input with visible text, not only with its placeholder", async () => {
    renderPanel(stateWith({ mode: "unattended" }));
    for (const label of [
      "Disk passphrase",
      "Disk passphrase (confirm)",
      "Admin username",
      "Admin password",
      "Admin password (confirm)",
      "Network name",
      "Wi-Fi password",
      "Band",
      "Country",
      "Hostname",
      "Timezone",
      "Keyboard layout",
      "Language",
    ]) {
      const input = screen.getByLabelText(label) as HTMLInputElement;
      expect(input.labels?.[0]).toHaveTextContent(label);
      expect(input).not.toHaveAttribute("aria-label");
    }
  });

  it("removes white space from the user name and host name as they are typed", async () => {
    const { user } = renderPanel(stateWith({ mode: "unattended", hostname: "" }));
    await user.type(screen.getByLabelText("Admin username"), " o p ");
    await user.type(screen.getByLabelText("Hostname"), "la b");
    expect(screen.getByLabelText("Admin username")).toHaveValue("op");
    expect(screen.getByLabelText("Hostname")).toHaveValue("lab");
  });

  it("shows keyboards with their prefix and languages without .UTF-8", () => {
    renderPanel(stateWith({ mode: "unattended", keyboard: "de", locale: "ja_JP.UTF-8" }));
    const keyboards = within(screen.getByLabelText("Keyboard layout")).getAllByRole("option");
    expect(keyboards).toHaveLength(16);
    expect(screen.getByLabelText("Keyboard layout")).toHaveDisplayValue("Keyboard: de");
    expect(within(screen.getByLabelText("Language")).getAllByRole("option")).toHaveLength(11);
    expect(screen.getByLabelText("Language")).toHaveDisplayValue("ja_JP");
  });

  it("switches every secret input between hidden and plain text", async () => {
    const { user } = renderPanel(stateWith({ mode: "unattended" }));
    expect(screen.getByLabelText("Disk passphrase")).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Show passwords" }));
    for (const label of ["Disk passphrase", "Disk passphrase (confirm)", "Admin password", "Wi-Fi password"]) {
      expect(screen.getByLabelText(label)).toHaveAttribute("type", "text");
    }
    await user.click(screen.getByRole("button", { name: "Hide passwords" }));
    expect(screen.getByLabelText("Admin password")).toHaveAttribute("type", "password");
  });

  it("replaces a time zone this machine does not know with its own", async () => {
    const { user, savedInputs } = renderPanel(stateWith({ mode: "unattended", timezone: "Mars/Olympus_Mons" }));
    expect(screen.getByLabelText("Timezone")).toHaveValue(defaultTimeZone());
    await user.click(screen.getByRole("button", { name: "Attended" }));
    await user.click(save());
    expect(savedInputs()[0]).toMatchObject({ prefs: { timezone: defaultTimeZone() } });
  });
});

describe("SecretField in the panel", () => {
  const saved = () =>
    stateWith(
      { ...READY, remember: false },
      { secrets: { admin_password: "session-pass" }, view: { ...SAVED_VIEW, has_luks: true, has_admin_password: false } },
    );

  it("shows saved secrets as bullets with a chip naming where they are", () => {
    renderPanel(saved());
    const disk = screen.getByRole("group", { name: "Disk passphrase: Saved in Keychain" });
    const admin = screen.getByRole("group", { name: "Admin password: Set for this session" });
    for (const group of [disk, admin]) expect(group).toHaveTextContent("••••••••••");
    expect(screen.queryByLabelText("Disk passphrase")).toBeNull();
  });

  it("Change asks for a new value; left empty, Save keeps the saved ones", async () => {
    const { user, savedInputs, onChange } = renderPanel(saved());
    await user.click(within(screen.getByRole("group", { name: /^Admin password/ })).getByRole("button", { name: "Change" }));
    const input = screen.getByLabelText("Admin password");
    expect(input).toHaveFocus();
    expect(input).toHaveAttribute("placeholder", "New value (leave empty to keep the saved one)");
    await user.click(within(screen.getByRole("group", { name: /^Disk passphrase/ })).getByRole("button", { name: "Change" }));
    await user.click(save());
    // The session value goes again; the Keychain one stays where it is.
    expect(savedInputs()).toEqual([{ prefs: saved().prefs, admin_password: "session-pass" }]);
    expect(onChange.mock.calls[0][0].secrets).toEqual({ admin_password: "session-pass" });
  });

  it("Cancel change brings the saved display back", async () => {
    const { user } = renderPanel(saved());
    await user.click(within(screen.getByRole("group", { name: /^Disk passphrase/ })).getByRole("button", { name: "Change" }));
    await user.type(screen.getByLabelText("Disk passphrase"), "half-typed");
    await user.click(screen.getByRole("button", { name: "Cancel change" }));
    expect(screen.getByRole("group", { name: "Disk passphrase: Saved in Keychain" })).toBeInTheDocument();
    expect(screen.queryByLabelText("Disk passphrase")).toBeNull();
  });
});

describe("Save", () => {
  it("in attended mode sends the settings without any check and closes", async () => {
    const state = stateWith({ mode: "attended", admin_username: "", hostname: "-bad-" });
    const { user, savedInputs, onChange, onClose } = renderPanel(state);
    await user.click(save());
    expect(savedInputs()).toEqual([{ prefs: state.prefs }]);
    expect(onChange).toHaveBeenCalledWith({ ...state, view: SAVED_VIEW });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("in unattended mode marks each faulty field, says why under it, focuses the first and sends nothing", async () => {
    const { user, fake, onClose } = renderPanel(stateWith({ ...READY, admin_username: "root", hostname: "-lab" }));
    await typeSecret(user, "Disk passphrase", "disk-pass-1");
    await typeSecret(user, "Admin password", "admin-pass-1");
    await user.click(save());

    const username = screen.getByLabelText("Admin username");
    expect(username).toHaveAttribute("aria-invalid", "true");
    expect(username).toHaveAccessibleDescription("Username: lowercase letters, digits, - or _, starting with a letter. Not root.");
    expect(username).toHaveFocus();
    const hostname = screen.getByLabelText("Hostname");
    expect(hostname).toHaveAttribute("aria-invalid", "true");
    expect(hostname).toHaveAccessibleDescription("Hostname: letters, digits and dashes.");
    expect(screen.getByLabelText("Disk passphrase")).not.toHaveAttribute("aria-invalid");
    expect(callsOf(fake, "save_settings")).toHaveLength(0);

    // Mending a field takes its mark away; the others stay until the next Save.
    await user.clear(username);
    await fill(user, "Admin username", "ops");
    expect(username).not.toHaveAttribute("aria-invalid");
    expect(hostname).toHaveAttribute("aria-invalid", "true");
    for (const label of ["Disk passphrase", "Disk passphrase (confirm)"]) await user.clear(screen.getByLabelText(label));
    await typeSecret(user, "Disk passphrase", "1234567");
    await user.click(save());
    expect(screen.getByLabelText("Disk passphrase")).toHaveFocus();
    expect(screen.getByLabelText("Disk passphrase")).toHaveAccessibleDescription("A disk passphrase must be at least 8 characters.");
    expect(screen.getByLabelText("Disk passphrase (confirm)")).not.toHaveAttribute("aria-invalid");
    expect(callsOf(fake, "save_settings")).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("puts a confirmation that differs at the confirm input", async () => {
    const { user } = renderPanel(stateWith(READY));
    await typeSecret(user, "Disk passphrase", "disk-pass-1");
    await fill(user, "Admin password", "admin-pass-1");
    await fill(user, "Admin password (confirm)", "admin-pass-2");
    await user.click(save());
    const confirm = screen.getByLabelText("Admin password (confirm)");
    expect(confirm).toHaveFocus();
    expect(confirm).toHaveAccessibleDescription("The two admin passwords do not match.");
    expect(screen.getByLabelText("Admin password")).not.toHaveAttribute("aria-invalid");
  });

  it.each([
    ["on: the page keeps no secrets", true, {}],
    ["off: the page keeps what was typed", false, { luks_passphrase: "disk-pass-1", admin_password: "admin-pass-1", wifi_psk: "wifi-pass-1" }],
  ])("sends the prefs and every typed secret; Remember %s", async (_, remember, kept) => {
    const { user, savedInputs, onChange } = renderPanel(stateWith({ ...READY, remember }));
    await typeSecret(user, "Disk passphrase", "disk-pass-1");
    await typeSecret(user, "Admin password", "admin-pass-1");
    await fill(user, "Network name", "Lab");
    await typeSecret(user, "Wi-Fi password", "wifi-pass-1", false);
    await user.click(save());
    const prefs = { ...READY, remember, wifi_ssid: "Lab" };
    expect(savedInputs()).toEqual([
      { prefs, luks_passphrase: "disk-pass-1", admin_password: "admin-pass-1", wifi_psk: "wifi-pass-1" },
    ]);
    expect(onChange.mock.calls[0][0]).toMatchObject({ prefs, secrets: kept, view: SAVED_VIEW });
  });

  it("omits secrets left empty", async () => {
    const { user, savedInputs } = renderPanel(stateWith(READY));
    await typeSecret(user, "Disk passphrase", "disk-pass-1");
    await typeSecret(user, "Admin password", "admin-pass-1");
    await user.click(save());
    expect(savedInputs()[0]).toEqual({ prefs: READY, luks_passphrase: "disk-pass-1", admin_password: "admin-pass-1" });
  });

  it("disables Save while saving, and on a refusal shows the back end's text and stays open", async () => {
    let refuse: (reason: unknown) => void = () => {};
    const { user, onClose, onChange } = renderPanel(stateWith(), {
      answers: { save_settings: () => new Promise((_, reject) => (refuse = reject)) },
    });
    await user.click(save());
    expect(save()).toBeDisabled();
    refuse("Keychain: user canceled");
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Keychain: user canceled");
    expect(save()).toBeEnabled();
    expect(onClose).not.toHaveBeenCalled();
    expect(onChange).not.toHaveBeenCalled();
  });

  describe("the SSH private key", () => {
    const withKeychainKey = () =>
      stateWith(
        { ...READY, remember: true, ssh_enabled: true, ssh_authorized_key: "ssh-ed25519 AAAAC3 lab", ssh_key_name: "lab" },
        { view: { ...SAVED_VIEW, has_luks: true, has_admin_password: true, has_ssh_key: true } },
      );

    it("leaves a Keychain key that was not revealed in this run alone", async () => {
      const { user, fake, savedInputs } = renderPanel(withKeychainKey());
      expect(screen.getByRole("button", { name: "Reveal private key" })).toBeInTheDocument();
      await user.click(save());
      expect(savedInputs()).toHaveLength(1);
      expect(callsOf(fake, "ssh_keychain_store")).toHaveLength(0);
      expect(callsOf(fake, "ssh_generate")).toHaveLength(0);
    });

    it("removes it after switching to the user's own key", async () => {
      const { user, fake, onChange } = renderPanel(withKeychainKey());
      await user.click(screen.getByRole("button", { name: "Use my own public key" }));
      await fill(user, "Your public key", "ssh-ed25519 AAAAC3 mine");
      await user.click(save());
      expect(callsOf(fake, "ssh_keychain_store").map((call) => call.args)).toEqual([{ privateKey: null }]);
      expect(onChange.mock.calls[0][0]).toMatchObject({
        prefs: { ssh_authorized_key: "ssh-ed25519 AAAAC3 mine" },
        sshOwn: true,
        ssh: null,
        sshConfirmed: false,
      });
    });

    it("stores a pair generated in the panel and closes even when storing fails", async () => {
      const state = stateWith({ ...READY, remember: true }, { view: { ...SAVED_VIEW, has_luks: true, has_admin_password: true } });
      const { user, fake, onClose } = renderPanel(state, {
        answers: {
          ssh_keychain_store: () => {
            throw "Keychain locked";
          },
        },
      });
      await user.click(screen.getByRole("checkbox", { name: "Enable SSH" }));
      await screen.findByText("ssh-ed25519 AAAAC3 new");
      await user.click(save());
      expect(callsOf(fake, "ssh_keychain_store").map((call) => call.args)).toEqual([{ privateKey: "PRIV" }]);
      expect(onClose).toHaveBeenCalledTimes(1);
    });
  });
});

describe("Wi-Fi", () => {
  const SCAN: WifiScan = {
    networks: [
      { ssid: "Home WiFi", secure: true, signal: -40, current: true, bands: ["2.4 GHz", "5 GHz"], security: "WPA2" },
      { ssid: "Cafe", secure: true, signal: -70, current: false, bands: ["2.4 GHz"], security: "" },
      { ssid: "Library", secure: false, signal: -80, current: false, bands: [], security: "" },
    ],
    redacted: true,
    known: ["Office"],
    interface: "en0",
  };
  const nameInput = () => screen.getByLabelText("Network name");
  const row = (ssid: string) => screen.getByRole("button", { name: new RegExp(`^${ssid}`) });

  it("lists scanned networks; a click takes the name and pins a single band", async () => {
    const { user } = renderPanel(stateWith(READY), { answers: { wifi_scan: () => SCAN } });
    await user.click(screen.getByRole("button", { name: "Scan" }));
    const list = screen.getByRole("list", { name: "Nearby networks" });
    expect(within(list).getAllByRole("button").map((button) => button.textContent)).toEqual([
      "Home WiFiconnected · 2.4 GHz · 5 GHz · WPA2",
      "Cafe2.4 GHz",
      "Libraryopen",
    ]);
    expect(list).toHaveClass("max-h-[7rem]", "overflow-y-auto");
    await user.click(row("Cafe"));
    expect(nameInput()).toHaveValue("Cafe");
    expect(screen.getByLabelText("Band")).toHaveValue("bg");
    expect(row("Cafe")).toHaveAttribute("aria-pressed", "true");
    await user.click(row("Home WiFi"));
    expect(screen.getByLabelText("Band")).toHaveValue("");
    expect(screen.getByRole("dialog")).toHaveTextContent("macOS hides nearby network names from apps without Location access.");
  });

  it("takes a saved network's name from the chooser, which keeps its first entry shown", async () => {
    const { user } = renderPanel(stateWith({ ...READY, wifi_band: "a" }), { answers: { wifi_scan: () => SCAN } });
    await user.click(screen.getByRole("button", { name: "Scan" }));
    await user.selectOptions(screen.getByLabelText("Saved networks"), "Office");
    expect(nameInput()).toHaveValue("Office");
    expect(screen.getByLabelText("Saved networks")).toHaveDisplayValue("Saved on this Mac…");
    expect(screen.getByLabelText("Band")).toHaveValue("a");
  });

  it("disables Scan while scanning; a failure says so and keeps the earlier list", async () => {
    let answer: (scan: WifiScan) => void = () => {};
    let calls = 0;
    const { user } = renderPanel(stateWith(READY), {
      answers: {
        wifi_scan: () => {
          calls += 1;
          if (calls === 1) return new Promise<WifiScan>((resolve) => (answer = resolve));
          throw "Wi-Fi is off";
        },
      },
    });
    await user.click(screen.getByRole("button", { name: "Scan" }));
    expect(screen.getByRole("button", { name: "Scan" })).toBeDisabled();
    answer(SCAN);
    await settle();
    await user.click(screen.getByRole("button", { name: "Scan" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Could not scan: Wi-Fi is off. Type the network name instead.");
    expect(screen.getByRole("list", { name: "Nearby networks" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Scan" })).toBeEnabled();
  });

  it("hints at a scanned name that differs in case, offers it, and says nothing for a hidden network", async () => {
    const { user } = renderPanel(stateWith(READY), { answers: { wifi_scan: () => SCAN } });
    await user.click(screen.getByRole("button", { name: "Scan" }));
    await fill(user, "Network name", "home wifi");
    expect(nameInput()).toHaveAccessibleDescription(
      "Not seen nearby. Did you mean “Home WiFi”? (capital letters or spaces differ)",
    );
    await user.click(screen.getByRole("button", { name: "Use “Home WiFi”" }));
    expect(nameInput()).toHaveValue("Home WiFi");
    await user.clear(nameInput());
    await fill(user, "Network name", "Nowhere");
    expect(screen.getByText(/^Not seen nearby: check the spelling/)).toBeInTheDocument();
    await user.click(screen.getByRole("checkbox", { name: "Hidden network" }));
    expect(screen.queryByText(/Not seen nearby/)).toBeNull();
  });

  it("the Wi-Fi test's Save this network sends the form with this password only, without closing", async () => {
    const { user, savedInputs, onChange, onClose } = renderPanel(stateWith({ ...READY, remember: true }), {
      answers: { wifi_test: () => ({ outcome: "success", message: "Joined Lab.", previous: null, restored: null }) },
    });
    await fill(user, "Network name", "Lab");
    await fill(user, "Wi-Fi password", "wifi-pass-1");
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    await user.click(screen.getByRole("button", { name: "Test" }));
    await user.click(await screen.findByRole("button", { name: "Save this network" }));
    expect(savedInputs()).toEqual([{ prefs: { ...READY, remember: true, wifi_ssid: "Lab" }, wifi_psk: "wifi-pass-1" }]);
    expect(onChange).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["u5s", "US"],
    ["usa", "US"],
  ])("keeps %j typed as a country as %j", async (typed, kept) => {
    const { user } = renderPanel(stateWith(READY));
    await user.type(screen.getByLabelText("Country"), typed);
    expect(screen.getByLabelText("Country")).toHaveValue(kept);
  });
});

describe("Remove secrets", () => {
  it("asks for a stick when none is selected", () => {
    renderPanel(stateWith());
    expect(screen.getByRole("button", { name: "Select the stick on the main screen first" })).toBeDisabled();
  });

  it.each([
    ["the result", () => "Secrets removed from /dev/disk4.", "Secrets removed from /dev/disk4."],
    [
      "the error",
      () => {
        throw "No config partition on /dev/disk4.";
      },
      "No config partition on /dev/disk4.",
    ],
  ])("wipes the selected stick and shows %s", async (_, scrub_config, shown) => {
    const { user, fake } = renderPanel(stateWith(), { device: "/dev/disk4", answers: { scrub_config } });
    await user.click(screen.getByRole("button", { name: "Remove secrets from /dev/disk4" }));
    expect(callsOf(fake, "scrub_config").map((call) => call.args)).toEqual([{ device: "/dev/disk4" }]);
    expect(screen.getByRole("status")).toHaveTextContent(shown);
  });
});

describe("closing", () => {
  // How to close, and where the focus was when the question came.
  const closers = [
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}"), () => screen.getByLabelText("Hostname")],
    [
      "the Close button",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Close" })),
      () => screen.getByRole("button", { name: "Close" }),
    ],
  ] as const;

  it.each(closers)("%s closes an unchanged form at once", async (_, close) => {
    const { user, onClose } = renderPanel(stateWith(READY));
    await close(user);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(closers)("%s asks before dropping edits; Keep editing goes back, Discard drops them", async (_, close, focusedBefore) => {
    const { user, fake, onChange, onClose } = renderPanel(stateWith(READY));
    const hostname = screen.getByLabelText("Hostname");
    await user.type(hostname, "x");
    await close(user);
    const question = screen.getByRole("alertdialog", { name: "Discard your changes to the install settings?" });
    expect(within(question).getByRole("button", { name: "Keep editing" })).toHaveFocus();
    expect(onClose).not.toHaveBeenCalled();

    await user.click(within(question).getByRole("button", { name: "Keep editing" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(hostname).toHaveValue("brenlowex");
    expect(focusedBefore()).toHaveFocus();

    await close(user);
    // Escape while asked means "keep editing" too.
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await close(user);
    await user.click(screen.getByRole("button", { name: "Discard" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onChange).not.toHaveBeenCalled();
    expect(callsOf(fake, "save_settings")).toHaveLength(0);
  });
});

describe("keyboard", () => {
  it("keeps Tab inside the panel, wrapping at both ends", async () => {
    const { user } = renderPanel(stateWith(READY));
    const dialog = screen.getByRole("dialog", { name: "Install settings" });
    const close = screen.getByRole("button", { name: "Close" });
    expect(close).toHaveFocus();
    const seen = new Set<Element>();
    for (let i = 0; i < 60 && !seen.has(save()); i++) {
      await user.tab();
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
      if (document.activeElement) seen.add(document.activeElement);
    }
    expect(seen).toContain(save());
    expect(seen).toContain(screen.getByLabelText("Disk passphrase"));
    await user.tab();
    expect(close).toHaveFocus();
    await user.tab({ shift: true });
    expect(save()).toHaveFocus();
  });
});
