// The demo set-up (scripts/demo.sh): a flash from the window onto its loop
// stick at a stick's pace, and nothing left behind after Ctrl-C.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { launch, recordEvents, recordedEvents } from "./app.mjs";
import { IMAGE_NAME, needsRoot } from "./machine.mjs";
import { startFlash, waitUntil } from "./screen.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Loop devices whose backing file is `file`.
function loopsOf(file) {
  return readdirSync("/sys/block")
    .filter((name) => name.startsWith("loop"))
    .filter((name) => {
      try {
        return readFileSync(`/sys/block/${name}/loop/backing_file`, "utf8").trim().startsWith(file);
      } catch {
        return false;
      }
    });
}

async function waitFor(check, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waited ${timeoutMs} ms for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("the demo", { skip: needsRoot }, () => {
  let scratch;
  let demo;
  let output = "";
  let exited;
  let setup;
  let app;

  before(async () => {
    // The demo runs a program that reports the set-up it was given and waits;
    // the test opens the window in that set-up itself, to drive it.
    scratch = await mkdtemp(path.join(tmpdir(), "kiln-e2e-demo-"));
    const report = path.join(scratch, "setup.json");
    const holder = `printf '{"home":"%s","drives":"%s","rate":"%s"}' "$HOME" "$KILNPRESS_TEST_LOOP_DRIVES" \
      "$KILNPRESS_TEST_LOOP_WRITE_RATE" > "$0.tmp" && mv "$0.tmp" "$0" && exec sleep 600`;
    demo = spawn("bash", [path.join(ROOT, "scripts/demo.sh"), "/bin/sh", "-c", holder, report], {
      env: { ...process.env, TMPDIR: scratch },
      stdio: ["ignore", "pipe", "pipe"],
    });
    demo.stdout.on("data", (data) => (output += data));
    demo.stderr.on("data", (data) => (output += data));
    exited = new Promise((resolve) => demo.on("exit", (code, signal) => resolve({ code, signal })));
    await waitFor(() => existsSync(report) || demo.exitCode !== null, "the demo set-up", 60_000);
    assert.ok(existsSync(report), `the demo ended early:\n${output}`);
    setup = JSON.parse(readFileSync(report, "utf8"));
  });

  after(async () => {
    await app?.close();
    if (demo?.exitCode === null) demo.kill("SIGKILL");
    await rm(scratch, { recursive: true, force: true });
  });

  test("lists a paced stick and a ready sample image, and flashes it from the window", async () => {
    assert.equal(setup.rate, "20000000");
    const device = output.match(/Demo stick: (\/dev\/disk\d+)/)?.[1];
    assert.ok(device, output);

    app = await launch({
      home: setup.home,
      env: { KILNPRESS_TEST_LOOP_DRIVES: setup.drives, KILNPRESS_TEST_LOOP_WRITE_RATE: setup.rate },
    });
    await recordEvents(app.session, ["write-speed", "flash-phase", "flash-done"]);
    await startFlash(app.session, { imageName: IMAGE_NAME, device });

    const banner = await waitUntil(
      app.session,
      `return document.querySelector('[role="status"]')?.innerText ?? null;`,
      [],
      { timeoutMs: 120_000, what: "the done banner" },
    );
    assert.match(banner, /^Done — safe to remove the USB\./);
    const events = await recordedEvents(app.session);
    const done = events.find((entry) => entry.event === "flash-done");
    assert.equal(done.payload.success, true, done.payload.message);
    // The stick's pace shows: a measured speed near 20 MB/s and a remaining time.
    const speeds = events.filter((entry) => entry.event === "write-speed").map((entry) => entry.payload);
    assert.ok(speeds.length > 0, "a write speed was measured");
    assert.ok(speeds.every((speed) => speed.tier === "standard" && speed.mbps > 10 && speed.mbps < 30), JSON.stringify(speeds));
    assert.ok(
      events.some((entry) => entry.event === "flash-phase" && entry.payload.phase === "write" && entry.payload.eta_secs > 0),
      "a remaining time was shown",
    );
    await app.close();
    app = null;
  });

  test("Ctrl-C detaches the stick and removes everything the demo made", async () => {
    const made = readdirSync(scratch).filter((name) => name.startsWith("kilnpress-demo."));
    assert.equal(made.length, 1, `one demo folder: ${made}`);
    const stick = path.join(scratch, made[0], "stick.img");
    assert.equal(loopsOf(stick).length, 1, "the stick is attached while the demo runs");

    demo.kill("SIGINT");
    const { code } = await exited;
    assert.equal(code, 130, output);
    assert.deepEqual(loopsOf(stick), []);
    assert.deepEqual(readdirSync(scratch).filter((name) => name.startsWith("kilnpress-demo.")), []);
  });
});
