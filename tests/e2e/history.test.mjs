// The burn history and Check this stick in the real window: a flash to a loop
// stick shows in History; a check of the same stick passes, and shows there
// too; a stick changed by one byte fails its check with the details.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, fsyncSync, openSync, readFileSync, writeSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { launch, recordEvents, recordedEvents, waitForEvent } from "./app.mjs";
import { IMAGE_NAME, needsRoot, prepareMachine } from "./machine.mjs";
import { clickButton, focused, startFlash, waitUntil } from "./screen.mjs";
import { KEYS } from "./webdriver.mjs";

// The History view's records as the user reads them, newest first, once loaded.
const HISTORY_ROWS = `
  const dialog = document.querySelector('[role="dialog"]');
  const list = dialog?.querySelector("ul");
  return list ? [...list.querySelectorAll(":scope > li")].map((item) => item.innerText) : null;`;

describe("burn history and checking a stick in the real window", { skip: needsRoot }, () => {
  let machine;
  let app;
  let digest;
  before(async () => {
    machine = await prepareMachine();
    digest = createHash("sha256").update(readFileSync(machine.image)).digest("hex");
    app = await launch({ home: machine.home, env: machine.env });
    await recordEvents(app.session, ["flash-done", "verify-done"]);
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
  });

  // Opens History from the header, reads its records, and closes it with Escape.
  async function historyRows(session) {
    await clickButton(session, "History", { within: "header" });
    const rows = await waitUntil(session, HISTORY_ROWS, [], { what: "the History list" });
    assert.equal((await focused(session)).inDialog, true, "the focus moved into the view");
    await session.press(KEYS.escape);
    await waitUntil(session, 'return document.querySelector("[role=dialog]") === null;', [], { what: "History closed" });
    assert.equal((await focused(session)).text, "History", "the focus went back to the History button");
    return rows;
  }

  const events = async (name) => (await recordedEvents(app.session)).filter((entry) => entry.event === name);

  test("a flash shows in History with its image, result and digest", async () => {
    const { session } = app;
    await startFlash(session, { imageName: IMAGE_NAME, device: machine.device });
    await waitForEvent(session, "flash-done", 60_000);
    const [done] = await events("flash-done");
    assert.equal(done.payload.success, true, done.payload.message);
    await clickButton(session, "Burn another");

    const [newest] = await historyRows(session);
    // The catalog's name for the file, and the stick written.
    assert.ok(newest.includes(IMAGE_NAME), newest);
    assert.ok(newest.includes(machine.device), newest);
    assert.ok(newest.includes("Flashed"), newest);
    assert.ok(newest.includes(digest.slice(0, 12)), newest);
    assert.ok(!newest.includes("time unknown"), newest);
  });

  test("Check this stick passes on the flashed stick and adds its record", async () => {
    const { session } = app;
    await clickButton(session, "Check this stick");
    await waitForEvent(session, "verify-done", 60_000);
    const [done] = await events("verify-done");
    assert.equal(done.payload.success, true, done.payload.message);
    const banner = await waitUntil(session, 'return document.querySelector("[role=status]")?.innerText ?? null;', [], {
      what: "the check's banner",
    });
    assert.equal(banner.trim(), done.payload.message);
    await clickButton(session, "Done");

    const [check, flash] = await historyRows(session);
    assert.ok(check.includes("Check passed"), check);
    assert.ok(check.includes(IMAGE_NAME), check);
    assert.ok(flash.includes("Flashed"), flash);
  });

  test("a stick changed by one byte fails its check with the details, and History says so", async () => {
    const { session } = app;
    const fd = openSync(machine.loop, "r+");
    try {
      const [first] = readFileSync(machine.image).subarray(0, 1);
      writeSync(fd, Buffer.from([first ^ 0xff]), 0, 1, 0);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    execFileSync("blockdev", ["--flushbufs", machine.loop]);

    await session.execute("window.__e2eEvents = [];");
    await clickButton(session, "Check this stick");
    await waitForEvent(session, "verify-done", 60_000);
    const [done] = await events("verify-done");
    assert.equal(done.payload.success, false);
    assert.match(done.payload.message, /^Verify FAILED — /);
    const alert = await waitUntil(session, 'return document.querySelector("[role=alert]")?.innerText ?? null;', [], {
      what: "the check's error banner",
    });
    assert.ok(alert.includes(done.payload.message.split("\n")[0]), alert);
    const detailsShown = 'return document.querySelector("[aria-label=Details]")?.offsetParent != null;';
    assert.equal(await session.execute(detailsShown), false, "the details start folded");
    await clickButton(session, "Details", { within: "footer" });
    assert.equal(await session.execute(detailsShown), true, "the details unfold");
    await clickButton(session, "Try again");

    const [check] = await historyRows(session);
    assert.ok(check.includes("Check failed"), check);
  });
});
