import { describe, expect, it } from "vitest";

import { FALLBACK_TIME_ZONES, repairTimeZone, timeZoneList } from "./timeZones";

describe("timeZoneList", () => {
  it("falls back to the 11 zones when the web view reports none", () => {
    expect(timeZoneList([], "Europe/Paris")).toEqual(FALLBACK_TIME_ZONES);
    expect(FALLBACK_TIME_ZONES).toHaveLength(11);
  });

  it("keeps the Mac's own zone pickable when the reported list leaves it out", () => {
    expect(timeZoneList(["Europe/Berlin", "Europe/Paris"], "UTC")).toEqual(["Europe/Berlin", "Europe/Paris", "UTC"]);
    expect(timeZoneList(["Europe/Berlin", "Europe/Paris"], "Europe/Paris")).toEqual(["Europe/Berlin", "Europe/Paris"]);
  });

  it("offers what this web view supports", () => {
    expect(timeZoneList()).toContain("America/New_York");
  });
});

describe("repairTimeZone", () => {
  const zones = ["Europe/Berlin", "Asia/Tokyo"];
  it.each([
    ["a known zone stays", "Asia/Tokyo", "Asia/Tokyo"],
    ["an unknown zone becomes the Mac's own", "Mars/Olympus_Mons", "Europe/Berlin"],
    ["an empty zone stays empty", "", ""],
  ])("%s", (_, zone, repaired) => {
    expect(repairTimeZone(zone, zones, "Europe/Berlin")).toBe(repaired);
  });
});
