import type { BurnResult, CatalogImage, Drive } from "../../bridge/types";

const RESULT_WORDS: Record<BurnResult, string> = {
  success: "Flashed",
  failed: "Flash failed",
  verified: "Check passed",
  "verify-failed": "Check failed",
};

// A result this page does not know yet is shown as the ledger wrote it.
export function resultWords(result: string): string {
  return RESULT_WORDS[result as BurnResult] ?? result;
}

export function failedResult(result: string): boolean {
  return result === "failed" || result === "verify-failed";
}

export const DIGEST_SHOWN = 12;

const UTC_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;
// The user's locale and time zone: the ledger keeps UTC, people read local time.
const LOCAL_TIME = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

// The ledger's UTC time in the user's locale, or null when it has none that parses.
export function localTime(time: string): string | null {
  const at = UTC_TIME.test(time) ? Date.parse(time) : Number.NaN;
  return Number.isNaN(at) ? null : LOCAL_TIME.format(at);
}

// The catalog's name for the image file a record names, or the file name
// when no catalog entry has that file.
export function imageName(iso: string, images: CatalogImage[]): string {
  const entry = images.find((image) => image.path.split("/").pop() === iso);
  return entry?.name ?? iso;
}

// A device name is given to one medium only, so a drive listed under it now
// is the drive the record was written to.
export function driveName(device: string, drives: Drive[]): string {
  const description = drives.find((drive) => drive.device === device)?.description;
  return description ? `${description} (${device})` : device;
}
