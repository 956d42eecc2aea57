// The screenshot script runs to its end and leaves one full-window picture of
// each main state.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { needsRoot } from "./machine.mjs";
import { decodePng } from "./png.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));

test("scripts/screenshots.sh shoots every main state", { skip: needsRoot, timeout: 900_000 }, (t) => {
  const out = mkdtempSync(path.join(tmpdir(), "kiln-e2e-shots-"));
  t.after(() => rmSync(out, { recursive: true, force: true }));
  const run = spawnSync("bash", [path.join(root, "scripts/screenshots.sh"), out], { cwd: root, encoding: "utf8" });
  assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
  const states = ["idle", "too-small-drive", "confirm", "flashing", "verifying", "done", "sd-done", "error", "history"];
  const settings = ["settings", "ssh-key", "wifi-test", "key-save"];
  const sizes = [
    ...[...states, ...settings].map((name) => ({ name, width: 460, height: 680 })),
    { name: "min-size", width: 420, height: 560 },
    { name: "wide", width: 900, height: 800 },
  ];
  for (const { name, ...size } of sizes) {
    const { width, height } = decodePng(readFileSync(path.join(out, `${name}.png`)));
    assert.deepEqual({ name, width, height }, { name, ...size });
  }
});
