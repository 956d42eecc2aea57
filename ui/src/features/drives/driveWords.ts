import type { CatalogImage, Drive, SpeedTier, WriteSpeed } from "../../bridge/types";

type DriveKind = Pick<Drive, "is_sd" | "is_usb">;

// What the user pulls out when the flash is done: "the USB" is the program's
// own word for a stick.
export function driveNoun(drive: DriveKind | undefined): string {
  if (drive?.is_sd) return "SD card";
  if (drive && !drive.is_usb) return "drive";
  return "USB";
}

function speedNoun(drive: DriveKind | undefined): string {
  if (drive?.is_sd) return "card";
  if (drive && !drive.is_usb) return "drive";
  return "stick";
}

const TIER_WORDS: Record<SpeedTier, string> = { high: "High-speed", standard: "Standard-speed", slow: "Slow" };

// The back end names every measured speed after a card; a stick is a stick.
export function speedLabel(speed: WriteSpeed, drive: DriveKind | undefined): string {
  const tier = TIER_WORDS[speed.tier];
  return tier ? `${tier} ${speedNoun(drive)}` : speed.label;
}

// A finished flash's message in the words of the drive that was written.
export function inDriveWords(message: string, drive: DriveKind | undefined): string {
  const noun = speedNoun(drive);
  const withSpeed = message.replace(/\b(High-speed|Standard-speed|Slow) card: /, (_, tier: string) => `${tier} ${noun}: `);
  return drive?.is_sd ? withSpeed.replace("bootable USB written", "bootable SD card written") : withSpeed;
}

// The image file's bytes are the least a drive must hold (an expanded or
// personalised image needs more), so a drive refused here cannot take it.
export function tooSmallReason(drive: Drive, image: CatalogImage | undefined): string | null {
  const needs = image?.size_bytes;
  if (!needs || drive.size_bytes === 0 || drive.size_bytes >= needs) return null;
  return `Too small — needs ${image.size}`;
}

// The drives as the chosen image sees them: one too small for it cannot be picked.
export function drivesFor(drives: Drive[], image: CatalogImage | undefined): Drive[] {
  return drives.map((drive) => {
    const reason = drive.eligible ? tooSmallReason(drive, image) : null;
    return reason ? { ...drive, eligible: false, reason } : drive;
  });
}
