// Finding and using the main screen's controls the way a user does: by the
// text they show.

import { KEYS } from "./webdriver.mjs";

// How WebDriver names an element that a script returns.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// The first button whose text contains `text`, or null.
export function findButton(session, text) {
  return session.execute(
    `return [...document.querySelectorAll("button")].find((button) => button.textContent.includes(arguments[0])) ?? null;`,
    [text],
  );
}

// Waits until the script (a function body) returns something truthy and answers it.
export async function waitUntil(session, script, args = [], { timeoutMs = 30_000, what = script } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await session.execute(script, args);
    if (value) return value;
    if (Date.now() > deadline) {
      const text = await session.execute("return document.body.innerText;");
      throw new Error(`waited ${timeoutMs} ms for ${what}; the page reads:\n${text}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Waits for an enabled button showing `text` (or named so, for a button that
// shows only a glyph) and clicks it; `within` (CSS) limits the search to one
// part of the page, such as an open dialog.
export async function clickButton(session, text, { within = "body", ...options } = {}) {
  const button = await waitUntil(
    session,
    `return [...(document.querySelector(arguments[1])?.querySelectorAll("button") ?? [])].find(
       (button) => (button.textContent.includes(arguments[0]) || button.getAttribute("aria-label") === arguments[0]) && !button.disabled,
     ) ?? null;`,
    [text, within],
    { what: `an enabled button "${text}" in ${within}`, ...options },
  );
  // Into the middle of its scrolling area first: the driver clicks the middle
  // of what is in sight, which at an edge may be the footer over it.
  await session.execute('arguments[0].scrollIntoView({ block: "center" });', [button]);
  await session.click(button[ELEMENT]);
}

// The input a label with exactly `label` as its text is for, or one named so by aria-label.
export function inputLabelled(session, label) {
  return waitUntil(
    session,
    `return [...document.querySelectorAll("label")].find((label) => label.textContent.trim() === arguments[0])?.control
       ?? document.querySelector(\`input[aria-label="\${arguments[0]}"]\`);`,
    [label],
    { what: `an input labelled "${label}"` },
  );
}

// Clicks the input labelled `label` and types `text` into it key by key,
// after emptying it.
export async function typeInto(session, label, text) {
  const input = (await inputLabelled(session, label))[ELEMENT];
  await session.click(input);
  await session.execute("arguments[0].select();", [{ [ELEMENT]: input }]);
  await session.press(KEYS.backspace, ...text);
}

export function textOf(session, css) {
  return session.execute(`return document.querySelector(arguments[0])?.innerText ?? null;`, [css]);
}

// Picks the image and the stick and confirms the flash.
export async function startFlash(session, { imageName, device }) {
  await clickButton(session, imageName);
  await clickButton(session, device);
  await clickButton(session, "Flash SD / USB");
  await clickButton(session, "Erase & Flash");
}

// The text (or accessible label, or the text of its label) of the focused
// element, and whether it sits in an open dialog.
export function focused(session) {
  return session.execute(`const active = document.activeElement;
    const element = active === document.body ? null : active;
    return {
      text: (element?.getAttribute("aria-label") || element?.labels?.[0]?.textContent || element?.textContent || "").trim(),
      inDialog: Boolean(element?.closest('[role="dialog"]')),
      dialog: document.querySelector('[role="dialog"]') !== null,
    };`);
}

// Presses Tab until the focused control's text contains `text`.
export async function tabTo(session, text, { limit = 40 } = {}) {
  for (let i = 0; i < limit; i++) {
    if ((await focused(session)).text.includes(text)) return;
    await session.press(KEYS.tab);
  }
  throw new Error(`Tab never reached "${text}"; focus is on "${(await focused(session)).text}"`);
}
