import { defaultTimeZone } from "../install";

export const FALLBACK_TIME_ZONES = [
  "America/New_York",
  "America/Chicago",
  "America/Denver",
  "America/Los_Angeles",
  "America/Toronto",
  "Europe/London",
  "Europe/Berlin",
  "Europe/Paris",
  "Asia/Tokyo",
  "Australia/Sydney",
  "UTC",
];

function supported(): string[] {
  try {
    return Intl.supportedValuesOf("timeZone");
  } catch {
    return [];
  }
}

// The zones the chooser offers. The web view's list can leave out the Mac's
// own zone (UTC, for one), which must stay pickable.
export function timeZoneList(zones: string[] = supported(), own: string = defaultTimeZone()): string[] {
  const list = zones.length > 0 ? zones : FALLBACK_TIME_ZONES;
  return list.includes(own) ? list : [...list, own];
}

// A saved zone this machine does not know would leave the chooser blank.
export function repairTimeZone(timezone: string, zones: string[], own: string = defaultTimeZone()): string {
  return timezone !== "" && !zones.includes(timezone) ? own : timezone;
}
