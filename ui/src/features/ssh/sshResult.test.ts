import { describe, expect, it } from "vitest";

import { loginCommand, sshResultLines } from "./sshResult";

describe("the SSH result lines", () => {
  it.each([
    ["Lab Box_01!", "ada", "ssh ada@labbox_01.local"],
    ["", "ada", "ssh ada@host.local"],
    ["!!!", "", "ssh admin@host.local"],
    ["a".repeat(50), "ada", `ssh ada@${"a".repeat(40)}.local`],
    ["Brenlowe.lan", "ada", "ssh ada@brenlowe.lan.local"],
  ])("host %j and admin %j log in with %s", (host, admin, command) => {
    expect(loginCommand({ enabled: true, admin, host, confirmed: true })).toBe(command);
  });

  it("reminds about the private key only when it was not confirmed", () => {
    const context = { enabled: true as const, admin: "ada", host: "lab", confirmed: true };
    expect(sshResultLines(context)).toEqual([
      "SSH key is on the stick: it is installed for the admin account on first boot.",
      "Log in with: ssh ada@lab.local",
    ]);
    expect(sshResultLines({ ...context, confirmed: false }).at(-1)).toBe(
      "Reminder: the private key is not stored anywhere else. Reveal it in Settings (SSH) before you close the Kiln.",
    );
  });
});
