import { act, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { CATALOG, STICK, drive, image } from "../test/fixtures";
import { advance, callsOf, renderScreen, settle } from "../test/renderScreen";
import { DEFAULT_PREFS } from "../features/install";

const ZEPHRA = /ZEPHRA Sensor/;
const FLASH = /Flash SD \/ USB/;

afterEach(() => {
  vi.useRealTimers();
});

async function pickAndConfirm(user: Awaited<ReturnType<typeof renderScreen>>["user"], imageName = ZEPHRA) {
  await user.click(screen.getByRole("button", { name: imageName }));
  await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
  await user.click(screen.getByRole("button", { name: FLASH }));
  const dialog = screen.getByRole("dialog", { name: "Erase and flash?" });
  await user.click(within(dialog).getByRole("button", { name: "Erase & Flash" }));
}

describe("flash flow", () => {
  it("goes from picking an image and a stick to the done banner", async () => {
    const { fake, user } = await renderScreen();
    const flash = screen.getByRole("button", { name: FLASH });
    expect(flash).toBeDisabled();

    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    expect(screen.getByRole("button", { name: ZEPHRA })).toHaveAttribute("aria-pressed", "true");
    expect(flash).toBeDisabled();
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    expect(flash).toBeEnabled();

    await user.click(flash);
    const dialog = screen.getByRole("dialog", { name: "Erase and flash?" });
    expect(dialog).toHaveTextContent(
      "Everything on SanDisk Ultra (/dev/disk4 · 31.0 GB) will be permanently erased and replaced with Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2.",
    );
    expect(callsOf(fake, "flash_image")).toHaveLength(0);
    await user.click(within(dialog).getByRole("button", { name: "Erase & Flash" }));

    expect(callsOf(fake, "flash_image").map((call) => call.args)).toEqual([
      { imageId: "tovrin-zephra-intel", device: "/dev/disk4", config: null },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Preparing…")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: FLASH })).toBeNull();
    expect(screen.getByRole("button", { name: ZEPHRA })).toBeDisabled();
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Rescan" })).toBeDisabled();

    act(() => {
      fake.emit("flash-phase", { phase: "write", step: 1, steps: 2, eta_secs: null });
      fake.emit("flash-progress", { percent: null, line: "Authorize the write (password / Touch ID)…" });
    });
    expect(screen.getByText("Step 1 of 2 — Writing")).toBeInTheDocument();
    expect(screen.getByText("Authorize the write (password / Touch ID)…")).toBeInTheDocument();

    act(() => {
      fake.emit("flash-progress", { percent: 42, line: "Writing… 42%" });
      fake.emit("write-speed", { mbps: 31.2, tier: "high", label: "High-speed card" });
      fake.emit("flash-phase", { phase: "write", step: 1, steps: 2, eta_secs: 130 });
    });
    expect(screen.getByText("1 · Write 42%")).toBeInTheDocument();
    expect(screen.getByText("31.2 MB/s")).toBeInTheDocument();
    expect(screen.getByText("about 2 min left")).toBeInTheDocument();
    // Once in the panel, once on the stick being written; a stick is not a card.
    expect(screen.getAllByRole("img", { name: "High-speed stick · 31.2 MB/s" })).toHaveLength(2);

    const refreshesBefore = callsOf(fake, "catalog").length;
    act(() => fake.emit("flash-done", { success: true, message: "Verified: the stick matches the image." }));
    expect(screen.getByRole("status")).toHaveTextContent(
      "Done — safe to remove the USB. Verified: the stick matches the image.",
    );
    await settle();
    expect(callsOf(fake, "catalog")).toHaveLength(refreshesBefore + 1);

    await user.click(screen.getByRole("button", { name: "Burn another" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
    // The measured speed stays on the stick until the next flash starts.
    expect(screen.getByRole("img", { name: "High-speed stick · 31.2 MB/s" })).toBeInTheDocument();
  });

  it("leads the focus from Erase & Flash to the progress, to the result, and back to Flash", async () => {
    const { fake, user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    screen.getByRole("button", { name: FLASH }).focus();
    await user.keyboard("{Enter}");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Erase & Flash" }));
    await settle();
    expect(screen.getByText("Step 1 of 2 — Writing")).toHaveFocus();

    act(() => fake.emit("flash-done", { success: true, message: "Verified." }));
    expect(screen.getByRole("status")).toHaveFocus();
    await user.keyboard("{Tab}");
    await user.keyboard("{Tab}");
    expect(screen.getByRole("button", { name: "Burn another" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: FLASH })).toHaveFocus();
  });

  it("keeps the image and the stick being written in full sight and dims the others", async () => {
    const { user } = await renderScreen({ list_drives: () => [STICK, drive({ device: "/dev/disk5", description: "Kingston" })] });
    await pickAndConfirm(user);
    expect(screen.getByRole("button", { name: ZEPHRA })).not.toHaveClass("opacity-50");
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).not.toHaveClass("opacity-50");
    expect(screen.getByRole("button", { name: /Kingston/ })).toHaveClass("opacity-50");
  });

  it("words the end of a flash for an SD card", async () => {
    const card = drive({ device: "/dev/disk4", description: "SanDisk Ultra", is_sd: true, is_usb: false });
    const { fake, user } = await renderScreen({ list_drives: () => [card] });
    await pickAndConfirm(user);
    act(() => fake.emit("write-speed", { mbps: 12.3, tier: "standard", label: "Standard-speed card" }));
    expect(screen.getAllByRole("img", { name: "Standard-speed card · 12.3 MB/s" })).toHaveLength(2);
    act(() =>
      fake.emit("flash-done", {
        success: true,
        message: "Flash complete — read-back verified, bootable USB written. Standard-speed card: 12.3 MB/s sustained write.",
      }),
    );
    expect(screen.getByRole("status")).toHaveTextContent(
      "Done — safe to remove the SD card. Flash complete — read-back verified, bootable SD card written. Standard-speed card: 12.3 MB/s sustained write.",
    );
  });

  it("marks a drive too small for the picked image as not eligible, and never offers to erase it", async () => {
    const tiny = drive({ device: "/dev/disk9", description: "Tiny Stick", size: "8.4 MB", size_bytes: 8_388_608 });
    const { fake, user } = await renderScreen({ list_drives: () => [STICK, tiny] });
    // Picked before any image, it holds the Flash button back once the image is known.
    await user.click(screen.getByRole("button", { name: /Tiny Stick/ }));
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    const row = screen.getByRole("button", { name: /Tiny Stick/ });
    expect(row).toBeDisabled();
    expect(row).toHaveAttribute("title", "Too small — needs 2.1 GB");
    expect(row).toHaveTextContent("/dev/disk9 · 8.4 MB · Too small — needs 2.1 GB");
    const flash = screen.getByRole("button", { name: FLASH });
    expect(flash).toBeDisabled();
    expect(flash).toHaveAccessibleDescription("Pick a drive large enough for this image");
    expect(screen.getByRole("button", { name: "Check this stick" })).toBeDisabled();

    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    expect(flash).toBeEnabled();
    await user.click(flash);
    await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
    expect(callsOf(fake, "flash_image").map((call) => call.args.device)).toEqual(["/dev/disk4"]);
  });

  it("starts the verify step from zero instead of carrying the write's 100 %", async () => {
    const { fake, user } = await renderScreen();
    await pickAndConfirm(user);
    act(() => {
      fake.emit("flash-phase", { phase: "write", step: 1, steps: 2, eta_secs: null });
      fake.emit("flash-progress", { percent: 100, line: "Writing… 100%" });
      fake.emit("flash-phase", { phase: "verify", step: 2, steps: 2, eta_secs: null });
    });
    const bar = screen.getByRole("progressbar", { name: "Step 2 of 2 — Verifying" });
    expect(bar).toHaveAttribute("aria-valuenow", "0");
    expect(bar).toHaveAttribute("aria-valuetext", "Verifying 0 %, step 2 of 2");
    expect(bar.firstElementChild).toHaveStyle({ width: "50%" });
    expect(screen.getByText("2 · Verify 0%")).toBeInTheDocument();
    expect(screen.queryByText(/Write 100%/)).toBeNull();

    act(() => fake.emit("flash-progress", { percent: 30, line: "Verifying… 30%" }));
    expect(bar).toHaveAttribute("aria-valuenow", "30");
  });

  it("says next to the disabled Flash button what is still missing", async () => {
    const { user } = await renderScreen();
    const flash = screen.getByRole("button", { name: FLASH });
    expect(flash).toHaveAccessibleDescription("Pick an image and a drive");
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    expect(flash).toHaveAccessibleDescription("Pick an image");
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    expect(flash).toBeEnabled();
    expect(flash).toHaveAccessibleDescription("");
    expect(screen.queryByText(/^Pick an? /)).toBeNull();
  });

  it("shows a refused flash request as the error banner, and Try again returns", async () => {
    const { user } = await renderScreen({
      flash_image: () => {
        throw "The drive /dev/disk4 is no longer listed. Rescan and pick it again.";
      },
    });
    await pickAndConfirm(user);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The drive /dev/disk4 is no longer listed. Rescan and pick it again.",
    );
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
  });

  it("shows a failed flash as the error banner until it is closed", async () => {
    const { fake, user } = await renderScreen();
    await pickAndConfirm(user);
    act(() => fake.emit("flash-done", { success: false, message: "Write failed: the stick was removed." }));
    expect(screen.getByRole("alert")).toHaveTextContent("Write failed: the stick was removed.");
    expect(screen.queryByText(/Done — safe to remove/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Close notification" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("goes back to idle when the confirmation is cancelled", async () => {
    const { fake, user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
    expect(callsOf(fake, "flash_image")).toHaveLength(0);
  });

  it("holds the settings image back until the install settings have loaded, then flashes it with them", async () => {
    let answerSettings: (value: unknown) => void = () => {};
    const { fake, user } = await renderScreen({
      get_settings: () => new Promise((resolve) => (answerSettings = resolve)),
    });
    await pickAndConfirm(user, /Legion 5/);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Install settings have not loaded yet. Wait a second and click Flash again.",
    );
    expect(callsOf(fake, "flash_image")).toHaveLength(0);

    await user.click(screen.getByRole("button", { name: "Try again" }));
    answerSettings({
      prefs: { mode: "unattended", admin_username: "ops", timezone: "Europe/Oslo" },
      has_ssh_key: false,
      has_luks: true,
      has_admin_password: true,
      has_wifi_psk: false,
    });
    await settle();
    await user.click(screen.getByRole("button", { name: FLASH }));
    await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
    expect(callsOf(fake, "flash_image").map((call) => call.args)).toEqual([
      {
        imageId: "tovrin-linux-legion5",
        device: "/dev/disk4",
        config: { prefs: { ...DEFAULT_PREFS, mode: "unattended", admin_username: "ops", timezone: "Europe/Oslo" } },
      },
    ]);
  });

  // Whether an image waits for install settings follows its route, whatever its id.
  it.each([
    ["settings", "brenlowe-legion-next", "Install settings have not loaded yet. Wait a second and click Flash again.", 0],
    ["plain", "tovrin-linux-legion5", "Preparing…", 1],
  ] as const)("with settings still loading, decides by route %s (id %s) whether to wait", async (route, id, footer, flashes) => {
    const { fake, user } = await renderScreen({
      catalog: () => [image({ id, route })],
      get_settings: () => new Promise(() => {}),
    });
    await pickAndConfirm(user, new RegExp(id));
    expect(screen.getByText(footer)).toBeInTheDocument();
    expect(callsOf(fake, "flash_image")).toHaveLength(flashes);
  });
});

describe("refresh", () => {
  it("refreshes silently every 2 seconds, only while idle", async () => {
    vi.useFakeTimers();
    const { fake, user } = await renderScreen();
    const refreshes = () => [callsOf(fake, "catalog").length, callsOf(fake, "list_drives").length];
    expect(refreshes()).toEqual([1, 1]);
    await advance(2000);
    expect(refreshes()).toEqual([2, 2]);
    await advance(4000);
    expect(refreshes()).toEqual([4, 4]);

    await pickAndConfirm(user);
    const atStart = callsOf(fake, "catalog").length;
    await advance(6000);
    expect(callsOf(fake, "catalog")).toHaveLength(atStart);

    // The end of a flash refreshes once; the banner then holds the lists still.
    act(() => fake.emit("flash-done", { success: true, message: "ok" }));
    await advance(6000);
    expect(callsOf(fake, "catalog")).toHaveLength(atStart + 1);

    await user.click(screen.getByRole("button", { name: "Burn another" }));
    await advance(2000);
    expect(callsOf(fake, "catalog")).toHaveLength(atStart + 2);
  });

  it("reads Scanning… only while a visible refresh runs", async () => {
    vi.useFakeTimers();
    let answer: (drives: unknown) => void = () => {};
    const { user } = await renderScreen({ list_drives: () => new Promise((resolve) => (answer = resolve)) });
    expect(screen.getByText("Scanning…")).toBeInTheDocument();

    answer([]);
    await settle();
    const empty = "No removable drives found. Insert an SD card or USB key and Rescan.";
    expect(screen.getByText(empty)).toBeInTheDocument();

    await advance(2000);
    expect(screen.getByText(empty)).toBeInTheDocument();
    answer([]);
    await settle();

    await user.click(screen.getByRole("button", { name: "Rescan" }));
    expect(screen.getByText("Scanning…")).toBeInTheDocument();
    answer([STICK]);
    await settle();
    expect(screen.queryByText("Scanning…")).toBeNull();
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).toBeInTheDocument();
  });

  it("keeps a selection only while its image is available and its drive is listed", async () => {
    vi.useFakeTimers();
    let images = CATALOG;
    let drives = [STICK, drive({ device: "/dev/disk5", description: "Kingston" })];
    const { user } = await renderScreen({ catalog: () => images, list_drives: () => drives });
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    const pressed = (name: RegExp) => screen.getByRole("button", { name }).getAttribute("aria-pressed");

    drives = [{ ...STICK, eligible: false, reason: "Could not read size" }, drives[1]];
    await advance(2000);
    expect(pressed(/SanDisk Ultra/)).toBe("true");

    images = CATALOG.map((entry) => (entry.id === "tovrin-zephra-intel" ? { ...entry, available: false } : entry));
    await advance(2000);
    expect(pressed(ZEPHRA)).toBe("false");
    expect(screen.queryByText("SHA-256")).toBeNull();

    drives = [drives[1]];
    await advance(2000);
    expect(screen.queryByRole("button", { name: /SanDisk Ultra/ })).toBeNull();
    drives = [STICK, drives[0]];
    await advance(2000);
    expect(pressed(/SanDisk Ultra/)).toBe("false");
  });

  it("shows the error of a visible refresh and keeps the lists; a silent one stays quiet", async () => {
    vi.useFakeTimers();
    let fail = false;
    const { user } = await renderScreen({
      list_drives: () => {
        if (fail) throw "could not run diskutil: No such file or directory";
        return [STICK];
      },
    });
    fail = true;
    await advance(2000);
    expect(screen.queryByText(/could not run diskutil/)).toBeNull();

    await user.click(screen.getByRole("button", { name: "Rescan" }));
    await settle();
    expect(screen.getByText("could not run diskutil: No such file or directory")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: ZEPHRA })).toBeInTheDocument();

    fail = false;
    await advance(2000);
    expect(screen.queryByText(/could not run diskutil/)).toBeNull();
  });
});

it("stops listening and polling when the screen closes", async () => {
  vi.useFakeTimers();
  localStorage.setItem("brenlowe:last-enrollment-id", "0123456789abcdef");
  const { fake, unmount } = await renderScreen({ adoption_status: () => ({ stage: "booted" }) });
  const events = ["flash-progress", "flash-phase", "write-speed", "flash-done", "download-progress", "download-done", "adoption-started"];
  expect(events.map((name) => fake.listenerCount(name))).toEqual(events.map(() => 1));

  unmount();
  const calls = fake.calls.length;
  await advance(20_000);
  expect(fake.calls).toHaveLength(calls);
  expect(events.map((name) => fake.listenerCount(name))).toEqual(events.map(() => 0));
});
