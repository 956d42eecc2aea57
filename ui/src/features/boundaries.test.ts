import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import { expect, it } from "vitest";

const FEATURES = __dirname;

function filesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return filesUnder(full);
    return /\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

// Each feature keeps its inside to itself: another feature uses only what its
// index exports, and no feature reaches back into the application shell.
it("lets features meet only through each other's index", () => {
  const crossings: string[] = [];
  for (const file of filesUnder(FEATURES)) {
    const own = path.relative(FEATURES, file).split(path.sep)[0];
    for (const [, specifier] of readFileSync(file, "utf8").matchAll(/from "(\.[^"]*)"/g)) {
      const target = path.relative(FEATURES, path.resolve(path.dirname(file), specifier)).split(path.sep);
      const intoShell = target[0] === ".." && target[1] === "app";
      const intoAnotherFeature = target[0] !== ".." && target[0] !== own && target.length > 1;
      if (intoShell || intoAnotherFeature) crossings.push(`${path.relative(FEATURES, file)} imports ${specifier}`);
    }
  }
  expect(crossings).toEqual([]);
});
