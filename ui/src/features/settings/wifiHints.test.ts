import { describe, expect, it } from "vitest";

import type { WifiNetwork, WifiScan } from "../../bridge/types";
import { bandHint, bandOf, countryInput, ssidHint, ssidWords } from "./wifiHints";

function network(ssid: string, overrides: Partial<WifiNetwork> = {}): WifiNetwork {
  return { ssid, secure: true, signal: -50, current: false, bands: ["2.4 GHz", "5 GHz"], security: "WPA2", ...overrides };
}

function scanOf(...networks: WifiNetwork[]): WifiScan {
  return { networks, redacted: false, known: [], interface: "en0" };
}

describe("bandHint", () => {
  it.each([
    [["2.4 GHz", "5 GHz"], ""],
    [["2.4 GHz"], "bg"],
    [["5 GHz"], "a"],
    [["6 GHz"], "a"],
    [[], ""],
  ])("%j gives %j", (bands, band) => {
    expect(bandHint({ bands })).toBe(band);
  });
});

describe("ssidWords", () => {
  it.each([
    [" Home-WiFi ", "home|wifi"],
    ["WiFi Home", "home|wifi"],
    ["a..b__c  d", "a|b|c|d"],
    ["---", ""],
  ])("%j gives %j", (name, words) => {
    expect(ssidWords(name)).toBe(words);
  });
});

describe("ssidHint", () => {
  const scan = scanOf(network("Home WiFi"), network("WiFi Home", { bands: ["5 GHz"] }), network("Cafe"));
  const notSeen = "Not seen nearby: check the spelling, or tick Hidden network if it does not broadcast its name.";

  it.each([
    ["an empty name", "", false, scan, null],
    ["a hidden network", "nowhere", true, scan, null],
    ["no scan yet", "nowhere", false, null, null],
    ["an empty scan", "nowhere", false, scanOf(), null],
    ["an exact match", "Cafe", false, scan, null],
    [
      "a name that differs in case and spaces",
      " home wifi",
      false,
      scan,
      { message: "Not seen nearby. Did you mean “Home WiFi”? (capital letters or spaces differ)", suggestion: "Home WiFi" },
    ],
    [
      "the same words in another order",
      "home-wifi",
      false,
      scanOf(network("WiFi Home")),
      { message: "Not seen nearby. Did you mean “WiFi Home”? (same words, different order)", suggestion: "WiFi Home" },
    ],
    ["a name not seen at all", "Office", false, scan, { message: notSeen, suggestion: null }],
    ["separators only", "--", false, scanOf(network("__")), { message: notSeen, suggestion: null }],
  ])("%s", (_, name, hidden, result, hint) => {
    expect(ssidHint(name, hidden, result)).toEqual(hint);
  });

  it("the first network of a suggested name gives its band", () => {
    const twice = scanOf(network("Lab", { bands: ["5 GHz"] }), network("Lab", { bands: ["2.4 GHz"] }));
    expect(bandOf("Lab", twice)).toBe("a");
    expect(bandOf("Gone", twice)).toBe("");
  });
});

describe("countryInput", () => {
  it.each([
    ["u5s", "US"],
    ["usa", "US"],
    ["de", "DE"],
    ["ü1", ""],
    ["", ""],
  ])("%j leaves %j", (typed, kept) => {
    expect(countryInput(typed)).toBe(kept);
  });
});
