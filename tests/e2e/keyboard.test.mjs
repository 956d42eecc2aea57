// The main screen driven by the keyboard alone in the real window: Tab, Space
// and Enter do the whole flow, and dialogs hold the focus until Escape.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launch } from "./app.mjs";
import { IMAGE_NAME, needsRoot, prepareMachine } from "./machine.mjs";
import { focused, tabTo, waitUntil } from "./screen.mjs";
import { KEYS } from "./webdriver.mjs";

describe("the keyboard in the real window", { skip: needsRoot }, () => {
  let machine;
  let app;
  before(async () => {
    machine = await prepareMachine();
    app = await launch({ home: machine.home, env: machine.env });
    await waitUntil(app.session, "return document.body.innerText.includes(arguments[0]);", [machine.device], {
      what: "the stick listed",
    });
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
  });

  const dialogs = [
    { opener: "Which Raspberry Pi?", safe: "Close" },
    { opener: "Flash SD / USB", safe: "Cancel" },
  ];

  test("picks the image and the stick with Space", async () => {
    const { session } = app;
    await tabTo(session, IMAGE_NAME);
    await session.press(KEYS.space);
    await tabTo(session, machine.device);
    await session.press(KEYS.space);
    await waitUntil(session, 'return document.querySelector("footer button")?.disabled === false;', [], {
      what: "the Flash button enabled",
    });
  });

  for (const { opener, safe } of dialogs) {
    test(`Escape closes the dialog of "${opener}" and the focus returns to it`, async () => {
      const { session } = app;
      await tabTo(session, opener);
      await session.press(KEYS.enter);
      await waitUntil(session, 'return document.querySelector("[role=dialog]") !== null;', [], { what: "the dialog" });
      assert.deepEqual(await focused(session), { text: safe, inDialog: true, dialog: true });
      await session.press(KEYS.escape);
      await waitUntil(session, 'return document.querySelector("[role=dialog]") === null;', [], {
        what: "the dialog closed",
      });
      assert.deepEqual(await focused(session), { text: opener, inDialog: false, dialog: false });
    });

    test(`Tab and Shift+Tab never leave the dialog of "${opener}"`, async () => {
      const { session } = app;
      await tabTo(session, opener);
      await session.press(KEYS.enter);
      await waitUntil(session, 'return document.querySelector("[role=dialog]") !== null;', [], { what: "the dialog" });
      for (const key of [KEYS.tab, KEYS.tab, KEYS.tab, KEYS.tab, KEYS.tab, [KEYS.shift, KEYS.tab], [KEYS.shift, KEYS.tab], [KEYS.shift, KEYS.tab], [KEYS.shift, KEYS.tab]]) {
        await session.press(key);
        const now = await focused(session);
        assert.ok(now.inDialog, `focus left the dialog for "${now.text}"`);
      }
      await session.press(KEYS.escape);
    });
  }

  test("confirms with Enter and flashes to the done banner", async () => {
    const { session } = app;
    await tabTo(session, "Flash SD / USB");
    await session.press(KEYS.enter);
    await waitUntil(session, 'return document.querySelector("[role=dialog]") !== null;', [], { what: "the dialog" });
    await tabTo(session, "Erase & Flash");
    await session.press(KEYS.enter);
    const banner = await waitUntil(session, 'return document.querySelector("[role=status]")?.innerText ?? null;', [], {
      timeoutMs: 60_000,
      what: "the done banner",
    });
    assert.match(banner, /^Done — safe to remove the USB\./);
  });
});
