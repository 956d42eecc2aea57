// A real flash from the real window: the page, the bridge, the back end, the
// stand-ins and a loop device as the stick.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { invoke, launch, recordEvents, recordedEvents, waitForEvent } from "./app.mjs";
import { IMAGE_ID, IMAGE_NAME, needsRoot, prepareMachine, stickBytes } from "./machine.mjs";
import { findButton, startFlash, textOf, waitUntil } from "./screen.mjs";

describe("flashing through the window", { skip: needsRoot }, () => {
  let machine;
  let app;
  before(async () => {
    machine = await prepareMachine();
    app = await launch({ home: machine.home, env: machine.env });
    await recordEvents(app.session, ["flash-progress", "flash-phase", "write-speed", "flash-done"]);
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
  });

  test("picks the image and the stick, confirms, and ends verified with the image on the stick", async () => {
    const { session } = app;
    await startFlash(session, { imageName: IMAGE_NAME, device: machine.device });

    const banner = await waitUntil(
      session,
      `return document.querySelector('[role="status"]')?.innerText ?? null;`,
      [],
      { timeoutMs: 60_000, what: "the done banner" },
    );
    const [done] = (await recordedEvents(session)).filter((entry) => entry.event === "flash-done");
    assert.equal(done.payload.success, true, done.payload.message);
    assert.equal(banner.trim(), `Done — safe to remove the USB. ${done.payload.message}`);
    assert.ok(await findButton(session, "Burn another"), "the banner offers Burn another");

    const image = readFileSync(machine.image);
    assert.ok(stickBytes(machine, image.length).equals(image), "the stick holds the image");
  });

  test("the back end's flash events reach the page in order with their payloads", async () => {
    const { session } = app;
    await session.execute("window.__e2eEvents = [];");
    const started = await invoke(session, "flash_image", { imageId: IMAGE_ID, device: machine.device, config: null });
    assert.deepEqual(started, { ok: null });

    const events = await waitForEvent(session, "flash-done", 60_000);
    const names = events.map((entry) => entry.event);
    assert.equal(names.at(-1), "flash-done");
    assert.equal(names.filter((name) => name === "flash-done").length, 1);
    const phases = events.filter((entry) => entry.event === "flash-phase").map((entry) => entry.payload.phase);
    assert.deepEqual([...new Set(phases)], ["write", "verify"]);
    // Key order as the page sees it (WebDriver's own answers do not keep it).
    const keys = (name) =>
      session.execute(
        "return Object.keys(window.__e2eEvents.find((entry) => entry.event === arguments[0]).payload);",
        [name],
      );
    assert.deepEqual(await keys("flash-progress"), ["percent", "line"]);
    assert.deepEqual(await keys("flash-phase"), ["phase", "step", "steps", "eta_secs"]);
    assert.deepEqual(await keys("flash-done"), ["success", "message"]);
    assert.equal(events.at(-1).payload.success, true, events.at(-1).payload.message);

    // The screen followed the same events to its banner.
    const banner = await textOf(session, '[role="status"]');
    assert.ok(banner?.includes(events.at(-1).payload.message), banner);
  });
});
