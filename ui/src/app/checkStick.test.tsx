import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { callsOf, renderScreen } from "../test/renderScreen";

const ZEPHRA = /ZEPHRA Sensor/;
const FLASH = /Flash SD \/ USB/;
const CHECK = "Check this stick";

const MISMATCH =
  "Verify FAILED — the stick does not match the image. Re-flash; if it fails again, try another stick.\n\nDETAILS\nexpected sha256: 9f2c\nread-back sha256: 0000";

async function startCheck(answers: Parameters<typeof renderScreen>[0] = {}) {
  const view = await renderScreen({ verify_stick: () => null, ...answers });
  await view.user.click(screen.getByRole("button", { name: ZEPHRA }));
  await view.user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
  expect(screen.getByRole("button", { name: CHECK })).toBeEnabled();
  await view.user.click(screen.getByRole("button", { name: CHECK }));
  return view;
}

describe("Check this stick", () => {
  it("is offered with Flash, under the same conditions", async () => {
    const { user } = await renderScreen();
    const check = screen.getByRole("button", { name: CHECK });
    expect(check).toBeDisabled();
    expect(check).toHaveAccessibleDescription("Pick an image and a drive");
    await user.click(screen.getByRole("button", { name: ZEPHRA }));
    expect(check).toBeDisabled();
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    expect(check).toBeEnabled();
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
  });

  it("reads the stick back without a confirmation, shows its progress and ends with the passed check", async () => {
    const { fake, user } = await startCheck();
    expect(callsOf(fake, "verify_stick").map((call) => call.args)).toEqual([
      { imageId: "tovrin-zephra-intel", device: "/dev/disk4" },
    ]);
    expect(callsOf(fake, "flash_image")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
    // Nothing else starts while the stick is read.
    expect(screen.queryByRole("button", { name: FLASH })).toBeNull();
    expect(screen.queryByRole("button", { name: CHECK })).toBeNull();
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: ZEPHRA })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Rescan" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Install settings" })).toBeDisabled();

    act(() => {
      fake.emit("flash-phase", { phase: "verify", step: 2, steps: 2, eta_secs: 100 });
      fake.emit("flash-progress", { percent: 40, line: "Verifying… 40%" });
    });
    const bar = screen.getByRole("progressbar", { name: "Checking the stick… 40%" });
    expect(bar).toHaveAttribute("aria-valuetext", "Checking 40 %");
    expect(bar.firstElementChild).toHaveStyle({ width: "40%" });
    expect(screen.getByText("about 2 min left")).toBeInTheDocument();
    expect(screen.getByText("Verifying…")).toBeInTheDocument();

    const passed = "Check complete — /dev/disk4 holds exactly Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 (2.1 GB read back and matched the image's SHA-256).";
    act(() => fake.emit("verify-done", { success: true, message: passed }));
    expect(screen.getByRole("status")).toHaveTextContent(passed);
    expect(screen.queryByText(/safe to remove/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.getByRole("button", { name: CHECK })).toBeEnabled();
    expect(screen.getByRole("button", { name: FLASH })).toBeEnabled();
  });

  it("shows a mismatch like a failed read-back, with its details apart", async () => {
    const { fake, user } = await startCheck();
    act(() => fake.emit("verify-done", { success: false, message: MISMATCH }));
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Verify FAILED — the stick does not match the image.");
    expect(screen.getByLabelText("Details")).toHaveTextContent("expected sha256: 9f2c read-back sha256: 0000");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("button", { name: CHECK })).toBeEnabled();
  });

  it("shows a refused check as the error banner", async () => {
    await startCheck({
      verify_stick: () => {
        throw "The stick (8 MB) is smaller than the image (2.1 GB).";
      },
    });
    expect(screen.getByRole("alert")).toHaveTextContent("The stick (8 MB) is smaller than the image (2.1 GB).");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });
});
