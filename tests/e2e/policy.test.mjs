// The window shows only its own page: scripts cannot take it elsewhere or open
// windows, the user's outside links go to `open`, frames cannot reach the
// bridge, and outside texts stay text.

import assert from "node:assert/strict";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP_HOME, invoke, launch, recordEvents, recordedEvents, waitForEvent } from "./app.mjs";
import { attachStick, IMAGE_ID, needsRoot } from "./machine.mjs";
import { waitUntil } from "./screen.mjs";


const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page is still ours, with its bridge answering.
async function assertStillOurPage(session) {
  assert.equal(await session.url(), APP_HOME);
  assert.equal(await session.title(), "Brenlowe Kiln Press");
  const catalog = await invoke(session, "catalog");
  assert.equal(catalog.ok?.length, 5, JSON.stringify(catalog));
}

describe("the window's own page", () => {
  let app;
  before(async () => {
    // Releases from a closed local port: a download that starts fails at once and reaches nothing outside.
    app = await launch({ env: { KILNPRESS_RELEASE_BASE_URL: "http://127.0.0.1:9" } });
  });
  after(async () => {
    await app?.close();
  });

  test("runs under the Content Security Policy with nothing inline, and everything it loads is its own", async () => {
    const { session } = app;
    const page = await session.execute(`return {
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
      inlineScripts: document.querySelectorAll("script:not([src])").length,
      scripts: [...document.scripts].map((script) => script.src),
      loaded: performance.getEntriesByType("resource").map((entry) => entry.name),
      drawn: document.querySelector("h1")?.textContent ?? null,
    };`);
    assert.match(page.policy, /^default-src kiln:; connect-src 'none'; frame-src 'none'; object-src 'none'/);
    assert.equal(page.inlineScripts, 0);
    assert.ok(page.scripts.length > 0 && page.scripts.every((src) => src.startsWith("kiln://app/")), page.scripts);
    assert.ok(page.loaded.every((name) => name.startsWith("kiln://app/")), page.loaded);
    assert.equal(page.drawn, "Brenlowe Kiln Press", "the page's module ran");
    // The images it shows (the catalog's icons) load under the policy.
    const images = await waitUntil(
      session,
      `const images = [...document.images];
       return images.length > 0 && images.every((image) => image.complete) ? images.map((image) => [image.src, image.naturalWidth]) : null;`,
      [],
      { what: "the page's images" },
    );
    for (const [src, width] of images) assert.ok(src.startsWith("kiln://app/") && width > 0, `${src} is drawn`);
  });

  test("a script sending the page elsewhere or opening windows leaves it in place, and opens nothing", async () => {
    const { session } = app;
    for (const script of [
      `window.location = "https://example.invalid/";`,
      `window.location.assign("data:text/html,<h1>elsewhere</h1>");`,
      `return window.open("https://example.invalid/") === null;`,
      `return window.open("kiln://app/index.html", "_blank") === null;`,
    ]) {
      const answer = await session.execute(script);
      if (answer !== null) assert.equal(answer, true, `${script} gave a window`);
      await pause(300);
      await assertStillOurPage(session);
    }
    assert.doesNotMatch(app.output(), /example\.invalid/, "nothing was handed to `open`");
  });

  test("a link the user clicks to an outside address goes to `open`, not into the view", async () => {
    const { session } = app;
    await session.execute(`
      const link = document.createElement("a");
      link.id = "e2e-help";
      link.href = "https://example.invalid/help";
      link.textContent = "Help";
      document.body.prepend(link);`);
    await session.click(await session.find("#e2e-help"));
    const deadline = Date.now() + 10_000;
    while (!app.output().includes("https://example.invalid/help") && Date.now() < deadline) await pause(100);
    assert.match(app.output(), /open: .*https:\/\/example\.invalid\/help/);
    await assertStillOurPage(session);
    await session.execute(`document.getElementById("e2e-help").remove();`);
  });

  test("a frame put into the page cannot reach the bridge: its call gets no reply and starts nothing", async () => {
    const { session } = app;
    // A download started by the frame would report by events; the top frame's own call shows that they come.
    await recordEvents(session, ["download-progress", "download-done"]);
    const call = JSON.stringify({ id: "frame-1", cmd: "download_image", args: { imageId: IMAGE_ID } });
    await session.execute(
      `window.__e2eViolations = [];
       document.addEventListener("securitypolicyviolation", (event) => window.__e2eViolations.push(event.violatedDirective));
       window.__e2eHeard = [];
       window.addEventListener("message", (event) => window.__e2eHeard.push(event.data));
       const frame = document.createElement("iframe");
       frame.id = "e2e-frame";
       frame.src = "data:text/html," + encodeURIComponent(
         "<script>window.webkit.messageHandlers.kiln.postMessage(" + JSON.stringify(arguments[0]) + ");" +
         "parent.postMessage('frame ran', '*');<" + "/script>");
       document.body.append(frame);`,
      [call],
    );
    await pause(1500);
    const seen = await session.execute(`return { heard: window.__e2eHeard, violations: window.__e2eViolations };`);
    assert.deepEqual(seen.heard, [], "the frame's script never ran");
    assert.ok(seen.violations.includes("frame-src"), JSON.stringify(seen.violations));
    assert.deepEqual(await recordedEvents(session), [], "no download started");
    await session.execute(`document.getElementById("e2e-frame").remove();`);

    assert.deepEqual(await invoke(session, "download_image", { imageId: IMAGE_ID }), { ok: null });
    const events = await waitForEvent(session, "download-done");
    assert.equal(events.at(-1).payload.success, false, "no release server here");
    await assertStillOurPage(session);
  });
});

describe("outside texts in the window", { skip: needsRoot }, () => {
  const NAME = "<img src=x onerror=window.__pwned=1>";
  let stick;
  let app;
  before(async () => {
    stick = await attachStick(await mkdtemp(path.join(tmpdir(), "kiln-e2e-policy-")), 16, { name: NAME });
    app = await launch({ env: stick.env });
  });
  after(async () => {
    await app?.close();
    await stick?.cleanup();
  });

  test("a drive whose description is markup shows it as text", async () => {
    const { session } = app;
    const row = await waitUntil(
      session,
      `return [...document.querySelectorAll("button")].find((button) => button.textContent.includes(arguments[0]))?.innerText ?? null;`,
      [stick.device],
      { what: `the drive ${stick.device}` },
    );
    assert.ok(row.includes(NAME), row);
    assert.deepEqual(
      await session.execute(`return {
        images: [...document.images].filter((image) => image.getAttribute("src") === "x").length,
        pwned: window.__pwned ?? null,
      };`),
      { images: 0, pwned: null },
    );
  });
});
