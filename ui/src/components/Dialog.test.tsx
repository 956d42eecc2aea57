import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { renderScreen } from "../test/renderScreen";

async function openConfirm() {
  const view = await renderScreen();
  await view.user.click(screen.getByRole("button", { name: /ZEPHRA Sensor/ }));
  await view.user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
  const flash = screen.getByRole("button", { name: /Flash SD \/ USB/ });
  flash.focus();
  await view.user.keyboard("{Enter}");
  return { ...view, opener: flash, dialog: screen.getByRole("dialog", { name: "Erase and flash?" }) };
}

async function openPiHelp() {
  const view = await renderScreen();
  const opener = screen.getByRole("button", { name: "Which Raspberry Pi?" });
  opener.focus();
  await view.user.keyboard("{Enter}");
  return { ...view, opener, dialog: screen.getByRole("dialog", { name: "Which Raspberry Pi?" }) };
}

describe.each([
  { name: "confirm dialog", open: openConfirm, safe: "Cancel", stops: ["Cancel", "Erase & Flash"] },
  { name: "Pi help dialog", open: openPiHelp, safe: "Close", stops: ["Close", "Got it"] },
])("$name", ({ open, safe, stops }) => {
  it("focuses the safe button first and keeps Tab and Shift+Tab inside", async () => {
    const { user, dialog } = await open();
    expect(within(dialog).getByRole("button", { name: safe })).toHaveFocus();
    const name = () => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent;
    const forward: (string | null | undefined)[] = [];
    for (let i = 0; i < stops.length; i++) {
      await user.tab();
      forward.push(name());
    }
    expect(forward).toEqual([...stops.slice(1), stops[0]]);
    await user.tab({ shift: true });
    expect(name()).toBe(stops[stops.length - 1]);
  });

  it("makes the page behind inert while open", async () => {
    const { dialog } = await open();
    expect(screen.getByRole("main", { hidden: true })).toHaveAttribute("inert");
    expect(dialog.closest("[inert]")).toBeNull();
  });

  it("closes on Escape, returns the focus to its opener and wakes the page", async () => {
    const { user, opener } = await open();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
    expect(screen.getByRole("main")).not.toHaveAttribute("inert");
  });
});

it("Escape on the confirm dialog cancels without flashing", async () => {
  const { user, fake } = await openConfirm();
  await user.keyboard("{Escape}");
  expect(fake.calls.filter((call) => call.cmd === "flash_image")).toHaveLength(0);
  expect(screen.getByRole("button", { name: /Flash SD \/ USB/ })).toBeEnabled();
});
