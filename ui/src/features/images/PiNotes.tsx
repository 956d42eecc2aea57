// What a Raspberry Pi image runs on: the board model decides, not its RAM.
export function PiNotes({ imageId }: { imageId: string | null }) {
  if (imageId === "tovrin-pell-arm64") {
    return (
      <p className="rounded-lg border border-brand-soft bg-brand-tint p-2.5 text-xs animate-pop-in motion-reduce:animate-none">
        <strong>Use with Pi 4 or CM4 — any RAM size.</strong> Pi model, not RAM, determines compatibility.
      </p>
    );
  }
  if (imageId === "tovrin-pell-pi5-arm64") {
    return (
      <p className="rounded-lg border border-amber-200 bg-amber-50 p-2.5 text-xs text-amber-900 animate-pop-in motion-reduce:animate-none">
        <strong>Pi 5 / CM5 hardware preview — ARM64 only.</strong> Keep the KVM attached for the first boot; Fedora has
        not promoted this hardware to its officially supported list yet.
      </p>
    );
  }
  return null;
}
