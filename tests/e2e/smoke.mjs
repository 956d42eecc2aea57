// Saves a screenshot of the real window: node tests/e2e/smoke.mjs <file.png>

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { launch } from "./app.mjs";
import { decodePng } from "./png.mjs";

const out = path.resolve(process.argv[2] ?? "smoke.png");
const app = await launch();
try {
  const shot = await app.session.screenshot();
  mkdirSync(path.dirname(out), { recursive: true });
  writeFileSync(out, shot);
  const { width, height } = decodePng(shot);
  console.log(`Saved the window (${width} × ${height}) to ${out}`);
} finally {
  await app.close();
}
