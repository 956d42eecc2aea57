import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// Testing Library waits for pending updates through a global `jest` when fake
// timers are on; without it those waits never end under Vitest's fake timers.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

afterEach(() => {
  cleanup();
  delete window.__KILN__;
  localStorage.clear();
});

// A Mac's web view unless a test says otherwise (`onLinux`): the texts read
// there are the program's own, word for word.
beforeEach(() => {
  vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
});
