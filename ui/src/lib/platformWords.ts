// The words that differ between the Mac the program was made for and the
// Linux desktop it also runs on. On a Mac every text stays exactly as it was
// written; on Linux the same sentences name this computer, its keyring and
// its administrator password instead.

export type Platform = "mac" | "linux";

export interface PlatformWords {
  thisComputer: string;
  // At the start of a sentence, as the computer's owner says it.
  yourComputer: string;
  // Where the user picks a Wi-Fi network by hand.
  networkMenu: string;
  secretStore: string;
  theSecretStore: string;
  yourSecretStore: string;
  // Named in full where the form says where passwords go.
  yourSecretStoreInFull: string;
  // Why a Wi-Fi scan may come back without network names.
  hiddenNetworksNote: string;
}

const WORDS: Record<Platform, PlatformWords> = {
  mac: {
    thisComputer: "this Mac",
    yourComputer: "Your Mac",
    networkMenu: "the menu bar",
    secretStore: "Keychain",
    theSecretStore: "the Keychain",
    yourSecretStore: "your Keychain",
    yourSecretStoreInFull: "your macOS Keychain",
    hiddenNetworksNote:
      "macOS hides nearby network names from apps without Location access. Pick this Mac’s network above, choose a saved one, or type the name.",
  },
  linux: {
    thisComputer: "this computer",
    yourComputer: "This computer",
    networkMenu: "the system menu",
    secretStore: "keyring",
    theSecretStore: "the keyring",
    yourSecretStore: "your keyring",
    yourSecretStoreInFull: "your keyring",
    hiddenNetworksNote:
      "The system did not tell this app the names of nearby networks. Pick this computer’s network above, choose a saved one, or type the name.",
  },
};

// The back end writes the Mac's words into some of its texts.
const BACK_END_PHRASES: [mac: string, linux: string][] = [
  ["(password / Touch ID)", "(administrator password)"],
  ["This Mac", "This computer"],
  ["this Mac", "this computer"],
];

export function platformOf({ platform, userAgent }: { platform: string; userAgent: string }): Platform {
  if (platform) return platform.startsWith("Mac") ? "mac" : "linux";
  return /Macintosh|Mac OS X/.test(userAgent) ? "mac" : "linux";
}

function currentPlatform(): Platform {
  return typeof navigator === "undefined" ? "mac" : platformOf(navigator);
}

export function platformWords(platform: Platform = currentPlatform()): PlatformWords {
  return WORDS[platform];
}

// A text of the back end in this platform's words.
export function inPlatformWords(text: string, platform: Platform = currentPlatform()): string {
  if (platform === "mac") return text;
  return BACK_END_PHRASES.reduce((out, [mac, linux]) => out.split(mac).join(linux), text);
}
