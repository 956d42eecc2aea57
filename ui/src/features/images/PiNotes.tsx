import type { FlashRoute } from "../../bridge/types";

// What a Raspberry Pi image runs on: the board model decides, not its RAM.
export function PiNotes({ route }: { route: FlashRoute | undefined }) {
  if (route === "pell") {
    return (
      <p className="rounded-lg border border-brand-soft bg-brand-tint p-2.5 text-xs animate-pop-in motion-reduce:animate-none">
        <strong>Use with Pi 4 or CM4 — any RAM size.</strong> Pi model, not RAM, determines compatibility.
      </p>
    );
  }
  if (route === "pi5") {
    return (
      <p className="rounded-lg border border-amber-200 bg-amber-50 p-2.5 text-xs text-amber-900 animate-pop-in motion-reduce:animate-none">
        <strong>Pi 5 / CM5 hardware preview — ARM64 only.</strong> Keep the KVM attached for the first boot; Fedora has
        not promoted this hardware to its officially supported list yet.
      </p>
    );
  }
  return null;
}
