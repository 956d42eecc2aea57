import { act, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AdoptionStatus } from "../../bridge/types";
import { advance, callsOf, renderScreen } from "../../test/renderScreen";

const KEY = "brenlowe:last-enrollment-id";
const ID = "0123456789abcdef";
const WAITING = "Waiting for the wired Pi to report in; Kiln checks securely every 5 seconds.";
const ONLINE = "Online · tailnet and fleet SSH access confirmed by the device.";

function panel() {
  return screen.getByRole("region", { name: "First-boot call-home" });
}

function reached() {
  return within(panel())
    .getAllByRole("listitem")
    .filter((step) => step.getAttribute("aria-label")?.endsWith(": reached"))
    .map((step) => step.textContent);
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("adoption panel", () => {
  it("comes back after a restart and polls every 5 seconds, also after Online", async () => {
    localStorage.setItem(KEY, ID);
    let answer: AdoptionStatus = { stage: "booted" };
    const { fake } = await renderScreen({ adoption_status: () => answer });
    expect(within(panel()).getByText("01234567")).toBeInTheDocument();
    expect(callsOf(fake, "adoption_status").map((call) => call.args)).toEqual([{ enrollmentId: ID }]);
    expect(reached()).toEqual(["Card ready", "Booted"]);
    expect(screen.getByText(WAITING)).toBeInTheDocument();

    answer = { stage: "network" };
    await advance(4999);
    expect(callsOf(fake, "adoption_status")).toHaveLength(1);
    await advance(1);
    expect(callsOf(fake, "adoption_status")).toHaveLength(2);
    expect(reached()).toEqual(["Card ready", "Booted", "Ethernet"]);

    answer = { stage: "healthy", hostname: "pell-7" };
    await advance(5000);
    expect(reached()).toEqual(["Card ready", "Booted", "Ethernet", "Tailnet", "SSH", "Online"]);
    expect(screen.getByText(ONLINE)).toBeInTheDocument();
    expect(screen.queryByText(WAITING)).toBeNull();

    await advance(10_000);
    expect(callsOf(fake, "adoption_status")).toHaveLength(5);
  });

  it("keeps the last stage and the waiting text when a poll fails", async () => {
    localStorage.setItem(KEY, ID);
    let fail = false;
    await renderScreen({
      adoption_status: () => {
        if (fail) throw "adoption service unavailable: timeout";
        return { stage: "healthy" };
      },
    });
    expect(screen.getByText(ONLINE)).toBeInTheDocument();
    fail = true;
    await advance(5000);
    expect(reached()).toHaveLength(6);
    expect(screen.getByText(WAITING)).toBeInTheDocument();
  });

  it.each([
    ["no answer yet", null, ["Card ready"]],
    ["an unknown stage", { stage: "rebooting" }, []],
  ])("fills the dots for %s", async (_, answer, dots) => {
    localStorage.setItem(KEY, ID);
    await renderScreen({ adoption_status: () => (answer === null ? new Promise(() => {}) : answer) });
    expect(reached()).toEqual(dots);
  });

  it("follows a new registration from its event and forgets it when the next flash starts", async () => {
    localStorage.setItem(KEY, "old0000000000000");
    const { fake, user } = await renderScreen({
      adoption_status: ({ enrollmentId }) => (enrollmentId === ID ? { stage: "prepared" } : new Promise(() => {})),
    });
    act(() => fake.emit("adoption-started", { enrollment_id: ID }));
    await advance(0);
    expect(localStorage.getItem(KEY)).toBe(ID);
    expect(within(panel()).getByText("01234567")).toBeInTheDocument();
    expect(callsOf(fake, "adoption_status").map((call) => call.args.enrollmentId)).toEqual(["old0000000000000", ID]);
    expect(screen.getByText(WAITING)).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: /Flash SD \/ USB/ }));
    await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
    expect(screen.queryByRole("region", { name: "First-boot call-home" })).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
    const polls = callsOf(fake, "adoption_status").length;
    await advance(10_000);
    expect(callsOf(fake, "adoption_status")).toHaveLength(polls);
  });

  it("scrolls a registration just made into sight, again when the flash's result takes room, but not one from an earlier run", async () => {
    localStorage.setItem(KEY, "old0000000000000");
    const scrolled: Element[] = [];
    // jsdom lays nothing out and has no scrollIntoView of its own.
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      const { fake, user } = await renderScreen({ adoption_status: () => ({ stage: "prepared" }) });
      expect(scrolled).not.toContain(panel());

      await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
      await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
      await user.click(screen.getByRole("button", { name: /Flash SD \/ USB/ }));
      await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
      act(() => fake.emit("adoption-started", { enrollment_id: ID }));
      expect(scrolled.filter((element) => element === panel())).toHaveLength(1);
      act(() => fake.emit("flash-done", { success: true, message: "Flash complete." }));
      expect(scrolled.filter((element) => element === panel())).toHaveLength(2);
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("ignores a late answer for a registration it no longer follows", async () => {
    localStorage.setItem(KEY, "old0000000000000");
    let answerOld: (status: AdoptionStatus) => void = () => {};
    const { fake } = await renderScreen({
      adoption_status: ({ enrollmentId }) =>
        enrollmentId === ID ? { stage: "booted" } : new Promise((resolve) => (answerOld = resolve)),
    });
    act(() => fake.emit("adoption-started", { enrollment_id: ID }));
    await advance(0);
    answerOld({ stage: "healthy" });
    await advance(0);
    expect(reached()).toEqual(["Card ready", "Booted"]);
    expect(screen.queryByText(ONLINE)).toBeNull();
  });
});
