import { describe, expect, it } from "vitest";

import { drive, image } from "../../test/fixtures";
import { driveNoun, drivesFor, inDriveWords, speedLabel } from "./driveWords";

const STICK = drive({ device: "/dev/disk4", is_usb: true, is_sd: false });
const CARD = drive({ device: "/dev/disk5", is_usb: false, is_sd: true });
const DISK = drive({ device: "/dev/disk6", is_usb: false, is_sd: false });

describe("words for the drive written", () => {
  it.each([
    ["a USB stick", STICK, "USB", "Slow stick"],
    ["an SD card", CARD, "SD card", "Slow card"],
    ["another removable drive", DISK, "drive", "Slow drive"],
  ])("names %s", (_, target, noun, label) => {
    expect(driveNoun(target)).toBe(noun);
    expect(speedLabel({ mbps: 4, tier: "slow", label: "Slow card" }, target)).toBe(label);
  });

  const DONE = "Flash complete — read-back verified, bootable USB written. Standard-speed card: 12.3 MB/s sustained write.";
  it.each([
    [STICK, "Flash complete — read-back verified, bootable USB written. Standard-speed stick: 12.3 MB/s sustained write."],
    [CARD, "Flash complete — read-back verified, bootable SD card written. Standard-speed card: 12.3 MB/s sustained write."],
  ])("words the done message for %o", (target, want) => {
    expect(inDriveWords(DONE, target)).toBe(want);
  });
});

describe("drives too small for the image", () => {
  const needs = image({ id: "pell", size: "33.6 MB", size_bytes: 33_554_432 });
  it.each([
    ["an 8 MB stick", 8_388_608, false, "Too small — needs 33.6 MB"],
    ["a stick of exactly the image's size", 33_554_432, true, ""],
    ["a stick whose size could not be read", 0, true, ""],
  ])("takes %s", (_, bytes, eligible, reason) => {
    const [shown] = drivesFor([{ ...STICK, size_bytes: bytes }], needs);
    expect(shown).toMatchObject({ eligible, reason });
  });

  it("keeps every drive as listed while no image, or one of unknown size, is chosen", () => {
    const tiny = { ...STICK, size_bytes: 1 };
    expect(drivesFor([tiny], undefined)).toEqual([tiny]);
    expect(drivesFor([tiny], image({ id: "gone", size: null, size_bytes: null }))).toEqual([tiny]);
  });

  it("keeps the back end's own reason for a drive it refused", () => {
    const refused = { ...STICK, size_bytes: 1, eligible: false, reason: "Could not read size" };
    expect(drivesFor([refused], needs)).toEqual([refused]);
  });
});
