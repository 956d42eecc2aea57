import { describe, expect, it } from "vitest";

import { inPlatformWords, platformOf, platformWords } from "./platformWords";

describe("platformOf", () => {
  it.each([
    ["a Mac's web view", "MacIntel", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "mac"],
    ["WebKitGTK on Linux", "Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
    // WebKitGTK may send a Safari-like agent; the platform decides.
    ["Linux with a Mac-like agent", "Linux aarch64", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15)", "linux"],
    ["no platform, a Mac agent", "", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15)", "mac"],
    ["no platform, another agent", "", "Mozilla/5.0 (X11; Linux x86_64)", "linux"],
  ] as const)("takes %s for %s", (_, platform, userAgent, want) => {
    expect(platformOf({ platform, userAgent })).toBe(want);
  });
});

describe("the back end's texts", () => {
  const texts = [
    ["Authorize the write (password / Touch ID)…", "Authorize the write (administrator password)…"],
    ["Authorize the verify read (password / Touch ID)…", "Authorize the verify read (administrator password)…"],
    [
      "This Mac can't see “Lab” (it may be a 5 GHz network out of range).",
      "This computer can't see “Lab” (it may be a 5 GHz network out of range).",
    ],
    ["Writing… 40%", "Writing… 40%"],
  ];

  it.each(texts)("keeps %j exactly on a Mac", (mac) => {
    expect(inPlatformWords(mac, "mac")).toBe(mac);
  });

  it.each(texts)("puts %j in Linux words", (mac, linux) => {
    expect(inPlatformWords(mac, "linux")).toBe(linux);
  });
});

it("names no Mac thing among the Linux words", () => {
  expect(Object.values(platformWords("linux")).join(" ")).not.toMatch(/Mac|Keychain|Touch ID|macOS/);
});
