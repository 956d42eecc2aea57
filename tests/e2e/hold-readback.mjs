#!/usr/bin/env node
// A hook authopen runs before it opens a stick (KILNPRESS_TEST_BEFORE_OPEN).
// Every second open of a flash is the read-back: holding it a moment keeps the
// verify step on screen long enough to be seen. The count lives in the file
// named by KILN_E2E_OPEN_COUNT.

import { readFileSync, writeFileSync } from "node:fs";

const file = process.env.KILN_E2E_OPEN_COUNT;
let opens = 0;
try {
  opens = Number(readFileSync(file, "utf8")) || 0;
} catch {
  // The first open: no count yet.
}
writeFileSync(file, String(opens + 1));
if ((opens + 1) % 2 === 0) await new Promise((resolve) => setTimeout(resolve, 3000));
