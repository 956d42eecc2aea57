// A failing shell ends the program with its message instead of leaving a dead window.

import assert from "node:assert/strict";
import { test } from "node:test";

import { launch } from "./app.mjs";

test("a crashed page process ends the program with its error", async (t) => {
  const app = await launch();
  t.after(() => app.close());
  const program = app.processes().find((entry) => entry.name === "kilnpress");
  const page = app.processes().find((entry) => entry.name.startsWith("WebKitWebProces"));
  assert.ok(program && page, JSON.stringify(app.processes()));

  process.kill(page.pid, "SIGKILL");
  const deadline = Date.now() + 10_000;
  while (app.processes().some((entry) => entry.pid === program.pid) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(!app.processes().some((entry) => entry.pid === program.pid), "the program is still running");
  assert.match(app.output(), /error while running Brenlowe Kiln Press: the page's web process crashed/);
});
