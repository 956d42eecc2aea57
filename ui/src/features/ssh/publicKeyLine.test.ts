import { expect, it } from "vitest";

import { withComment } from "./publicKeyLine";

it.each([
  ["replaces the comment", "ssh-ed25519 AAAAC3Nz brenlowe-legion5-wsje", "lab-key", "ssh-ed25519 AAAAC3Nz lab-key"],
  ["adds one to a line without", "ssh-ed25519 AAAAC3Nz", "lab-key", "ssh-ed25519 AAAAC3Nz lab-key"],
  ["drops it for an empty name", "ssh-ed25519 AAAAC3Nz old", "", "ssh-ed25519 AAAAC3Nz"],
  ["takes a comment of several words as one", "ssh-ed25519 AAAAC3Nz my old key", "new", "ssh-ed25519 AAAAC3Nz new"],
  ["leaves a line without a key alone", "ssh-ed25519", "lab-key", "ssh-ed25519"],
  ["leaves an empty line alone", "", "lab-key", ""],
])("%s", (_, line, comment, want) => {
  expect(withComment(line, comment)).toBe(want);
});
