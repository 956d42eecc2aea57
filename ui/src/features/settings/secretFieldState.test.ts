import { describe, expect, it } from "vitest";

import {
  ADMIN_PASSWORD,
  DISK_PASSPHRASE,
  WIFI_PASSWORD,
  cancelChange,
  secretField,
  secretFieldError,
  secretToSend,
  startChange,
  typeValue,
  type SecretKind,
} from "./secretFieldState";

describe("secretFieldError", () => {
  const fire = "🔥";
  it.each([
    ["a saved field is never checked", DISK_PASSPHRASE, "saved", "", "x", ""],
    ["an empty new passphrase", DISK_PASSPHRASE, "new", "", "", "Enter a disk passphrase."],
    ["an empty new admin password", ADMIN_PASSWORD, "new", "", "", "Enter an admin password."],
    ["an empty change keeps the saved value", DISK_PASSPHRASE, "change", "", "", ""],
    ["an empty optional Wi-Fi password", WIFI_PASSWORD, "new", "", "", ""],
    ["7 characters", DISK_PASSPHRASE, "new", "1234567", "1234567", "A disk passphrase must be at least 8 characters."],
    ["7 characters, admin", ADMIN_PASSWORD, "new", "1234567", "1234567", "An admin password must be at least 8 characters."],
    ["7 characters of 2 code units each", DISK_PASSPHRASE, "new", fire.repeat(7), fire.repeat(7), "A disk passphrase must be at least 8 characters."],
    ["8 characters of 2 code units each", DISK_PASSPHRASE, "new", fire.repeat(8), fire.repeat(8), ""],
    ["a differing confirmation", DISK_PASSPHRASE, "new", "12345678", "12345679", "The two disk passphrases do not match."],
    ["a differing confirmation, admin", ADMIN_PASSWORD, "change", "12345678", "", "The two admin passwords do not match."],
    ["a NUL character", DISK_PASSPHRASE, "new", "pass\0word", "pass\0word", "Disk passphrase must not contain a NUL character."],
    ["a NUL character, admin", ADMIN_PASSWORD, "new", "pass\0word", "pass\0word", "Admin password must not contain a NUL character."],
    ["7 Wi-Fi characters", WIFI_PASSWORD, "new", "1234567", "", "Wi-Fi password must be at least 8 characters."],
    ["63 Wi-Fi characters", WIFI_PASSWORD, "new", "a".repeat(63), "", ""],
    ["64 Wi-Fi characters", WIFI_PASSWORD, "new", "a".repeat(64), "", "Wi-Fi password must be at most 63 characters."],
    ["64 hex digits", WIFI_PASSWORD, "new", "0f".repeat(32), "", "Wi-Fi password must be at most 63 characters."],
    [
      "a non-ASCII Wi-Fi password",
      WIFI_PASSWORD,
      "new",
      "pässwörter",
      "",
      "Wi-Fi password must be 8–63 plain ASCII characters (or 64 hex digits).",
    ],
    [
      "a Wi-Fi password with a tab",
      WIFI_PASSWORD,
      "new",
      "pass\tword",
      "",
      "Wi-Fi password must be 8–63 plain ASCII characters (or 64 hex digits).",
    ],
    ["a non-ASCII disk passphrase is fine", DISK_PASSPHRASE, "new", "pässwörter", "pässwörter", ""],
  ] as const)("%s", (_, def, kind: SecretKind, value, confirm, expected) => {
    expect(secretFieldError(def, { kind, value, confirm })).toBe(expected);
  });
});

describe("SecretFieldState", () => {
  it.each([
    ["nothing held", "", false, "new", ""],
    ["a value typed earlier in this run", "hunter22", false, "saved", "Set for this session"],
    ["a Keychain item", "", true, "saved", "Saved in Keychain"],
    ["both", "hunter22", true, "saved", "Saved in Keychain"],
  ])("with %s starts as %s, chip %j", (_, held, inKeychain, kind, chip) => {
    const field = secretField(held, inKeychain);
    expect(field).toMatchObject({ kind, chip, value: held, confirm: held, stored: kind === "saved" });
  });

  it("Change empties both inputs; Cancel change brings the held value back", () => {
    const changing = startChange(secretField("hunter22", false));
    expect(changing).toMatchObject({ kind: "change", value: "", confirm: "", chip: "Set for this session" });
    const restored = cancelChange(typeValue(changing, "other one"));
    expect(restored).toMatchObject({ kind: "saved", value: "hunter22", confirm: "hunter22" });
  });

  it.each([
    ["a new value", secretField("", false), "typed-now", "typed-now"],
    ["an empty new field", secretField("", false), "", ""],
    ["a session value left as saved", secretField("held-one", false), null, "held-one"],
    ["a Keychain value left as saved", secretField("", true), null, ""],
    ["a change left empty", startChange(secretField("held-one", true)), "", "held-one"],
    ["a Keychain change left empty", startChange(secretField("", true)), "", ""],
    ["a change with a new value", startChange(secretField("held-one", false)), "new-value", "new-value"],
  ])("sends for %s the right value", (_, field, typed, sent) => {
    expect(secretToSend(typed === null ? field : typeValue(field, typed))).toBe(sent);
  });
});
