// Downloading an approved release from the window: a Pi row's Download
// button, progress while the image arrives, and the row flashable after.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launch, recordEvents, recordedEvents } from "./app.mjs";
import { publishRelease, serveReleases } from "./release.mjs";
import { clickButton, waitUntil } from "./screen.mjs";

const PELL = {
  id: "tovrin-pell-arm64",
  name: "Brenlowe OS Pell — Pi 4 / CM4",
  version: "0.1.0",
  file: "Tovrin-Pell-44-aarch64.raw.xz",
  arch: "aarch64",
};
const SIZE = 3_000_000;

// Every distinct value the progress bar takes, in order, kept by the page.
const WATCH_PROGRESS = `
  window.__e2eProgress = [];
  const note = () => {
    const value = document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow");
    if (value != null && window.__e2eProgress.at(-1) !== Number(value)) window.__e2eProgress.push(Number(value));
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });`;

describe("downloading a release in the real window", () => {
  let dir;
  let server;
  let app;
  let image;
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), "kiln-e2e-release-"));
    image = publishRelease(path.join(dir, "site"), PELL, SIZE);
    // About two seconds for the image, so the window shows it arriving.
    server = await serveReleases(path.join(dir, "site"), { imageRate: 1_500_000 });
    app = await launch({ env: { KILNPRESS_RELEASE_BASE_URL: server.baseUrl } });
  });
  after(async () => {
    await app?.close();
    server?.stop();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("Download on a Pi row fetches the signed release and makes the row flashable", async () => {
    const { session } = app;
    await recordEvents(session, ["download-progress", "download-done"]);
    await session.execute(WATCH_PROGRESS);
    await clickButton(session, PELL.name);
    const row = await waitUntil(
      session,
      `const row = [...document.querySelectorAll("li button")].find((b) => b.textContent.includes(arguments[0]));
       return row && !row.disabled && !row.textContent.includes("Download") ? row.textContent : null;`,
      [PELL.name],
      { timeoutMs: 60_000, what: "the Pell row, flashable" },
    );
    assert.match(row, /3\.0 MB/);
    const shown = await session.execute("return window.__e2eProgress;");
    assert.ok(
      shown.some((value) => value > 0 && value < 100),
      `the window showed no percent while the image arrived: ${shown}`,
    );
    // Back to choosing, without a banner.
    assert.equal(await session.execute('return document.querySelector("[role=status], [role=alert]");'), null);

    const events = await recordedEvents(session);
    const done = events.filter((entry) => entry.event === "download-done");
    assert.deepEqual(done.map((entry) => entry.payload), [
      { image_id: PELL.id, success: true, message: `${PELL.name} is ready to flash.` },
    ]);
    const percents = events.filter((entry) => entry.event === "download-progress").map((entry) => entry.payload.percent);
    assert.equal(percents[0], null);
    assert.equal(percents.at(-1), 100);
    assert.ok(percents.some((p) => p > 0 && p < 100), `no percent while downloading: ${percents}`);

    const cache = path.join(app.home, "Library/Caches/network.marrowick.kilnpress/images");
    assert.deepEqual(readFileSync(path.join(cache, PELL.file)), image);
    assert.ok(existsSync(path.join(cache, `${PELL.file}.manifest.json.sig`)));
    assert.ok(!existsSync(path.join(cache, `${PELL.file}.part`)));
    assert.equal(server.requests().filter((request) => request.path.endsWith(PELL.file)).length, 1);

    await clickButton(session, PELL.name);
    assert.equal(
      await session.execute(
        `return [...document.querySelectorAll("li button")].find((b) => b.textContent.includes(arguments[0])).getAttribute("aria-pressed");`,
        [PELL.name],
      ),
      "true",
    );
  });
});
