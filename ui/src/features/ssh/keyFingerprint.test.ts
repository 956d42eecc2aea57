import { describe, expect, it } from "vitest";

import { keyFingerprint } from "./keyFingerprint";

// Made once with `ssh-keygen -t ed25519 -N "" -C brenlowe-test -f key`; the
// fingerprint is what `ssh-keygen -lf key.pub` printed for it.
const PUBLIC_LINE =
  "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKNLUS2uli6uvFwS9dp9DG4RQ+baKVGxizsrb+0G2IJz brenlowe-test";
const FINGERPRINT = "SHA256:2deJTQODCAWd9LIsMe7D1seqjyxakYWB4s1qRheFPIs";

describe("keyFingerprint", () => {
  it.each([
    ["the line as written", PUBLIC_LINE],
    ["surrounding white space and tabs", `\n  ${PUBLIC_LINE.replace(" ", "\t")}  \n`],
    ["no comment", PUBLIC_LINE.split(" ").slice(0, 2).join(" ")],
  ])("matches ssh-keygen for %s", async (_, line) => {
    expect(await keyFingerprint(line)).toBe(FINGERPRINT);
  });

  it.each([
    ["an empty line", ""],
    ["a single word", "ssh-ed25519"],
    ["a single word with spaces around it", "  AAAAC3NzaC1lZDI1NTE5  "],
    ["bad base64", "ssh-ed25519 AAAA*not-base64* me@host"],
  ])("gives none for %s", async (_, line) => {
    expect(await keyFingerprint(line)).toBeUndefined();
  });
});
