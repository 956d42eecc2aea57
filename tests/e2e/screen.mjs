// Finding and using the main screen's controls the way a user does: by the
// text they show.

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

// Waits for an enabled button showing `text` and clicks it.
export async function clickButton(session, text, options = {}) {
  const button = await waitUntil(
    session,
    `return [...document.querySelectorAll("button")].find((button) => button.textContent.includes(arguments[0]) && !button.disabled) ?? null;`,
    [text],
    { what: `an enabled button "${text}"`, ...options },
  );
  await session.click(button[ELEMENT]);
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
