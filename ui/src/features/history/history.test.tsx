import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { BurnHistoryPage, BurnRecord } from "../../bridge/types";
import { CATALOG, DIGEST, STICK, drive } from "../../test/fixtures";
import { callsOf, renderScreen, settle } from "../../test/renderScreen";

function record(overrides: Partial<BurnRecord> & { id: number }): BurnRecord {
  return {
    time: "2026-12-01T09:30:00Z",
    iso: "Tovrin-Server-Intel-44-0.3.2-unattended.iso",
    version: "0.3.2",
    device: "/dev/disk4",
    result: "success",
    sha256: DIGEST,
    message: "",
    ...overrides,
  };
}

const page = (records: BurnRecord[], rest: Partial<BurnHistoryPage> = {}): BurnHistoryPage => ({
  records,
  skipped: 0,
  before: null,
  ...rest,
});

// ZEPHRA's file as the catalog finds it, and a second stick.
const IMAGES = CATALOG.map((entry) =>
  entry.id === "tovrin-zephra-intel" ? { ...entry, path: "/cache/Tovrin-Server-Intel-44-0.3.2-unattended.iso" } : entry,
);
const DRIVES = [STICK, drive({ device: "/dev/disk7", description: "Kingston DataTraveler" })];

// The main screen with the ledger answering `pages` in turn, and the History view opened.
async function openHistory(...pages: (BurnHistoryPage | string)[]) {
  let asked = 0;
  const view = await renderScreen({
    catalog: () => IMAGES,
    list_drives: () => DRIVES,
    burn_history: () => {
      const answer = pages[Math.min(asked++, pages.length - 1)];
      if (typeof answer === "string") throw answer;
      return answer;
    },
  });
  await view.user.click(screen.getByRole("button", { name: "History" }));
  await settle();
  return { ...view, dialog: screen.getByRole("dialog", { name: "History" }) };
}

const rows = () => within(screen.getByRole("list", { name: "Burns, newest first" })).getAllByRole("listitem");

describe("History view", () => {
  it("lists each record with its image, drive, version, result, short digest and local time", async () => {
    const { fake } = await openHistory(
      page([
        record({ id: 3, result: "verified", device: "/dev/disk7", time: "2026-12-02T23:05:09Z" }),
        record({
          id: 2,
          result: "verify-failed",
          sha256: null,
          time: "",
          message: "Verify FAILED — the stick does not match the image.\n\nDETAILS\nexpected sha256: 00",
        }),
        record({
          id: 1,
          result: "failed",
          iso: "old-build.iso",
          device: "/dev/disk2",
          time: "2026-02-31T99:00:00Z",
          message: "Write failed: the stick was removed.",
        }),
      ]),
    );
    expect(callsOf(fake, "burn_history").map((call) => call.args)).toEqual([{}]);
    const [checked, mismatch, failed] = rows();

    // The catalog's name for the file, and the drive by its name while it is still in.
    expect(within(checked).getByText("Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2")).toHaveAttribute(
      "title",
      "Tovrin-Server-Intel-44-0.3.2-unattended.iso",
    );
    expect(checked).toHaveTextContent("Kingston DataTraveler (/dev/disk7) · version 0.3.2");
    expect(checked).toHaveTextContent("Check passed");
    expect(within(checked).getByText(DIGEST.slice(0, 12))).toBeInTheDocument();
    expect(checked).not.toHaveTextContent(DIGEST.slice(0, 13));
    // The locale's rendering of the UTC moment, whatever the test machine's zone.
    const local = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(
      Date.UTC(2026, 11, 2, 23, 5, 9),
    );
    const time = checked.querySelector("time");
    expect(time).toHaveTextContent(local);
    expect(time).toHaveAttribute("dateTime", "2026-12-02T23:05:09Z");

    // No digest is a dash; a missing or impossible time says so; a failure says why, without its details.
    expect(mismatch).toHaveTextContent("Check failed");
    expect(mismatch).toHaveTextContent(/sha256 —\s?none · time unknown/);
    expect(mismatch).toHaveTextContent("Verify FAILED — the stick does not match the image.");
    expect(mismatch).not.toHaveTextContent("DETAILS");
    // A file the catalog does not know and a drive no longer in keep the ledger's words.
    expect(failed).toHaveTextContent("old-build.iso");
    expect(failed).toHaveTextContent("/dev/disk2 · version 0.3.2");
    expect(failed).toHaveTextContent("Flash failed");
    expect(failed).toHaveTextContent("time unknown");
    expect(failed).toHaveTextContent("Write failed: the stick was removed.");
    expect(screen.queryByRole("button", { name: "Show older" })).toBeNull();
  });

  it("explains an empty ledger", async () => {
    await openHistory(page([]));
    expect(screen.getByText("No burns yet. Every flash and every check of a stick is recorded here.")).toBeInTheDocument();
    expect(screen.queryByRole("list", { name: "Burns, newest first" })).toBeNull();
  });

  it("pages back with Show older, adding up the damaged lines skipped, and moves the focus to the first older record", async () => {
    const { fake, user } = await openHistory(
      page([record({ id: 9 }), record({ id: 8 })], { before: 8, skipped: 1 }),
      page([record({ id: 7, device: "/dev/disk9" })], { before: null, skipped: 2 }),
    );
    expect(screen.getByText("1 damaged line in the burn ledger could not be read and was skipped.")).toBeInTheDocument();
    expect(rows()).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(callsOf(fake, "burn_history").map((call) => call.args)).toEqual([{}, { before: 8 }]);
    expect(rows()).toHaveLength(3);
    expect(rows()[2]).toHaveTextContent("/dev/disk9");
    expect(rows()[2]).toHaveFocus();
    expect(screen.getByText("3 damaged lines in the burn ledger could not be read and were skipped.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Show older" })).toBeNull();
  });

  it("shows a refused request as text, keeps what it had and tries again", async () => {
    const { user } = await openHistory("burn ledger unreadable: Permission denied", page([record({ id: 1 })]));
    expect(screen.getByRole("alert")).toHaveTextContent("burn ledger unreadable: Permission denied");
    expect(screen.queryByText(/No burns yet/)).toBeNull();

    await user.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rows()).toHaveLength(1);
  });

  it("keeps the loaded records when an older page is refused", async () => {
    const { user } = await openHistory(page([record({ id: 5 })], { before: 5 }), "ledger moved away");
    await user.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("ledger moved away");
    expect(rows()).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Show older" })).toBeEnabled();
  });

  it("opens and closes with the keyboard: the focus goes in, Escape closes, the focus comes back", async () => {
    const { user } = await renderScreen({ burn_history: () => page([record({ id: 1 })]) });
    const opener = screen.getByRole("button", { name: "History" });
    opener.focus();
    await user.keyboard("{Enter}");
    await settle();
    const dialog = screen.getByRole("dialog", { name: "History" });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    expect(screen.getByRole("main", { hidden: true })).toHaveAttribute("inert");

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();

    // Opened by a click and closed by its button, the focus comes back just the same.
    await user.click(opener);
    await settle();
    await user.click(screen.getByRole("button", { name: "Close" }));
    await settle();
    expect(opener).toHaveFocus();
  });
});
