import { readFileSync } from "node:fs";

import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The index page paints the empty screen before the script runs. Its markup is
// the application's own first render, kept in a file that a test compares with
// the component (`npm test -- -u` rewrites it after a change to the screen).
function firstPaint(): Plugin {
  const file = new URL("./src/app/firstPaint.html", import.meta.url);
  return {
    name: "kiln-first-paint",
    transformIndexHtml: (html) => html.replace("<!-- first paint -->", readFileSync(file, "utf8").trim()),
  };
}

// The page's Content Security Policy admits only kiln: addresses, which the
// dev server in a browser cannot serve; it is left out there.
function policyOnlyInTheProgram(): Plugin {
  return {
    name: "kiln-policy-only-in-the-program",
    apply: "serve",
    transformIndexHtml: (html) => html.replace(/\s*<meta\s+http-equiv="Content-Security-Policy"[^>]*>/, ""),
  };
}

export default defineConfig({
  plugins: [react(), firstPaint(), policyOnlyInTheProgram()],
  build: {
    // One script bundle and one style sheet, compiled into the program.
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    restoreMocks: true,
  },
});
