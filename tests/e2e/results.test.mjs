// What the real window shows as a flash moves on: the verify step starts from
// its own zero, and a failure's long details leave the chosen stick in sight.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launch } from "./app.mjs";
import { IMAGE_NAME, needsRoot, prepareMachine } from "./machine.mjs";
import { clickButton, startFlash, waitUntil } from "./screen.mjs";

// Every distinct value the progress bar speaks, in order, kept by the page.
const WATCH_PROGRESS = `
  window.__e2eProgress = [];
  const note = () => {
    const text = document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuetext");
    if (text && window.__e2eProgress.at(-1) !== text) window.__e2eProgress.push(text);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });`;

describe("flash results in the real window", { skip: needsRoot }, () => {
  let machine;
  let app;
  before(async () => {
    machine = await prepareMachine({ imageMiB: 48 });
    // A stick's pace, so the write shows several percentages before verify.
    app = await launch({ home: machine.home, env: { ...machine.env, KILNPRESS_TEST_LOOP_WRITE_RATE: "20000000" } });
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
  });

  test("the first verify progress shown after the write never carries the write's last value", async () => {
    const { session } = app;
    await session.execute(WATCH_PROGRESS);
    await startFlash(session, { imageName: IMAGE_NAME, device: machine.device });
    await waitUntil(session, 'return document.querySelector("[role=status]") !== null;', [], {
      timeoutMs: 120_000,
      what: "the done banner",
    });
    const seen = await session.execute("return window.__e2eProgress;");
    const percentOf = (text) => Number(/ (\d+) %/.exec(text)[1]);
    const firstVerify = seen.findIndex((text) => text.startsWith("Verifying"));
    assert.ok(firstVerify > 0, `no write then verify progress in ${JSON.stringify(seen)}`);
    const lastWrite = seen.slice(0, firstVerify).findLast((text) => text.startsWith("Writing"));
    assert.ok(lastWrite, `no write progress in ${JSON.stringify(seen)}`);
    const verify = percentOf(seen[firstVerify]);
    assert.ok(verify === 0 || verify < percentOf(lastWrite), `${lastWrite} was followed by ${seen[firstVerify]}`);
  });

  test("an error banner with a long DETAILS block keeps the selected drive visible", async () => {
    const { session } = app;
    await clickButton(session, "Burn another");
    const digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const message = [
      "Verify FAILED — the stick does not match the image. Re-flash; if it fails again, try another stick.",
      "",
      "DETAILS",
      `expected sha256: ${digest}`,
      `read-back sha256: ${[...digest].reverse().join("")}`,
      "bytes compared: 50331648",
      `image: ${machine.image}`,
      `device: ${machine.device.replace("/dev/disk", "/dev/rdisk")}`,
      ...Array.from({ length: 12 }, (_, i) => `note ${i + 1}: ${"a long line that the details box has to wrap ".repeat(3)}`),
    ].join("\n");
    // Delivered exactly as the shell delivers the back end's events.
    await session.execute('window.__KILN__._event("flash-done", arguments[0]);', [{ success: false, message }]);
    await waitUntil(session, 'return document.querySelector("[role=alert]") !== null;', [], { what: "the error banner" });
    await new Promise((resolve) => setTimeout(resolve, 400));

    const layout = await session.execute(`
      const drive = [...document.querySelectorAll("main button")].find((button) => button.textContent.includes(arguments[0]));
      const details = document.querySelector('[aria-label="Details"]');
      const box = (element) => element.getBoundingClientRect().toJSON();
      return {
        drive: box(drive),
        main: box(document.querySelector("main")),
        footer: box(document.querySelector("footer")),
        action: box([...document.querySelectorAll("footer button")].find((button) => button.textContent === "Try again")),
        height: window.innerHeight,
        sideways: details.scrollWidth > details.clientWidth,
      };`, [machine.device]);
    const { drive, main, footer } = layout;
    assert.ok(drive.top >= main.top && drive.bottom <= main.bottom, `drive ${JSON.stringify(drive)} outside ${JSON.stringify(main)}`);
    assert.ok(drive.bottom <= footer.top, `the banner covers the drive: ${JSON.stringify(layout)}`);
    assert.equal(layout.sideways, false, "the details box scrolls sideways");
    assert.ok(layout.action.bottom <= layout.height, `Try again is below the window: ${JSON.stringify(layout)}`);
  });
});
