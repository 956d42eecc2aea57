// The real window: page, bridge and back end together.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { APP_HOME, elementPicture, invoke, launch } from "./app.mjs";
import { decodePng, pixelAt } from "./png.mjs";

let app;
before(async () => {
  app = await launch();
});
after(async () => {
  await app?.close();
});

test("opens the one window on the embedded page at 460 × 680", async () => {
  const { session } = app;
  assert.equal(await session.url(), APP_HOME);
  assert.equal(await session.title(), "Brenlowe Kiln Press");
  assert.deepEqual(
    await session.execute(
      `return {
        size: [window.innerWidth, window.innerHeight],
        lang: document.documentElement.lang,
        description: document.querySelector('meta[name="description"]')?.content,
      };`,
    ),
    { size: [460, 680], lang: "en", description: "Safe bootable-USB writer" },
  );
  const shot = decodePng(await session.screenshot());
  assert.deepEqual([shot.width, shot.height], [460, 680]);
});

test("draws the empty screen with the style sheet applied", async () => {
  const { session } = app;
  assert.equal(await session.text(await session.find("h1")), "Brenlowe Kiln Press");
  assert.equal(await session.enabled(await session.find("footer button")), false);
  // The brand square, cut from a full-window screenshot.
  const square = await elementPicture(session, await session.find("header .bg-brand"));
  assert.ok(square.width >= 30 && square.height >= 30, `square is ${square.width} × ${square.height}`);
  assert.deepEqual(pixelAt(square, Math.floor(square.width / 2), 4), [0xdc, 0x26, 0x26, 255], "brand red #dc2626");
  let white = 0;
  for (let y = 0; y < square.height; y++) {
    for (let x = 0; x < square.width; x++) if (pixelAt(square, x, y).every((value) => value >= 240)) white++;
  }
  assert.ok(white > 10, "the white flame is drawn on it");
});

test("calls the back end through the page's bridge", async () => {
  const { session } = app;
  const catalog = await invoke(session, "catalog");
  assert.ok(Array.isArray(catalog.ok), JSON.stringify(catalog));
  assert.equal(catalog.ok.length, 5);
  for (const image of catalog.ok) assert.equal(typeof image.id, "string");
  assert.deepEqual(await invoke(session, "no_such_command"), { error: "command no_such_command not found" });
});

test("clicks reach the page", async () => {
  const { session } = app;
  await session.execute(`
    const button = document.createElement("button");
    button.id = "e2e-probe";
    button.textContent = "probe";
    button.onclick = () => (button.dataset.clicked = "yes");
    document.body.prepend(button);`);
  const probe = await session.find("#e2e-probe");
  await session.click(probe);
  assert.equal(await session.execute("return document.getElementById('e2e-probe').dataset.clicked ?? null;"), "yes");
});

// WCAG's relative luminance of an sRGB pixel, and the contrast of two.
function luminance([r, g, b]) {
  const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

test("draws the hints in empty inputs readable on white", async () => {
  const { session } = app;
  for (const tag of ["input", "textarea"]) {
    await session.execute(
      `const field = document.createElement(arguments[0]);
       field.id = "e2e-hint";
       field.placeholder = "█████";
       field.style.cssText = "position: fixed; top: 120px; left: 20px; width: 200px; height: 48px; font-size: 28px; border: 0; background: #fff; outline: 0";
       document.body.append(field);`,
      [tag],
    );
    const hint = await elementPicture(session, await session.find("#e2e-hint"));
    let darkest = [255, 255, 255];
    for (let y = 0; y < hint.height; y++) {
      for (let x = 0; x < hint.width; x++) {
        const pixel = pixelAt(hint, x, y).slice(0, 3);
        if (luminance(pixel) < luminance(darkest)) darkest = pixel;
      }
    }
    assert.ok(contrast(darkest, [255, 255, 255]) >= 4.5, `${tag} hint ${darkest} on white: ${contrast(darkest, [255, 255, 255]).toFixed(2)}:1`);
    await session.execute('document.getElementById("e2e-hint").remove();');
  }
});
