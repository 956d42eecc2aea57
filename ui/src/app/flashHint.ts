// What the disabled Flash button is waiting for, or null when nothing is missing.
export function flashHint(hasImage: boolean, hasDrive: boolean, driveFits: boolean): string | null {
  if (!hasImage && !hasDrive) return "Pick an image and a drive";
  if (!hasImage) return "Pick an image";
  if (!hasDrive) return "Pick a drive";
  if (!driveFits) return "Pick a drive large enough for this image";
  return null;
}
