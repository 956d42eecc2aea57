import { TriangleAlert } from "lucide-react";
import { useState } from "react";

const PRIVATE_KEY_WARNING =
  "That is a private key. Paste the public key (one line starting ssh-ed25519 …); never share the private one.";

// The user's own public key line. A pasted private key is never passed on: the
// box is emptied and a warning says why.
export function OwnKeyInput({
  publicKey,
  onPublicKey,
  onGenerate,
  locked,
}: {
  publicKey: string;
  onPublicKey: (key: string) => void;
  onGenerate: () => void;
  // A flash is writing this key.
  locked: boolean;
}) {
  // The host gets the trimmed text; the box keeps what was typed, so a space
  // typed between the fields is not lost.
  const [draft, setDraft] = useState(publicKey);
  const [refused, setRefused] = useState(false);
  const shown = draft.trim() === publicKey ? draft : publicKey;

  const change = (text: string) => {
    const isPrivate = text.includes("PRIVATE KEY");
    setRefused(isPrivate);
    setDraft(isPrivate ? "" : text);
    onPublicKey(isPrivate ? "" : text.trim());
  };

  return (
    <div className="flex flex-col gap-2">
      <textarea
        aria-label="Your public key"
        rows={3}
        value={shown}
        onChange={(event) => change(event.target.value)}
        readOnly={locked}
        placeholder="Your public key (ssh-ed25519 AAAA…). Never paste a private key."
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        className="w-full resize-none select-text rounded-lg border border-line bg-white px-3 py-2 font-mono text-xs placeholder:text-muted read-only:bg-canvas [overflow-wrap:anywhere]"
      />
      {refused && (
        <p role="alert" className="flex items-start gap-1.5 rounded-lg bg-red-50 p-2 text-xs text-danger">
          <TriangleAlert size={14} aria-hidden="true" className="mt-0.5 shrink-0" />
          {PRIVATE_KEY_WARNING}
        </p>
      )}
      <button
        type="button"
        disabled={locked}
        onClick={onGenerate}
        className="self-start rounded-md text-xs font-medium text-brand enabled:hover:underline disabled:cursor-not-allowed disabled:opacity-50"
      >
        Generate a key for me instead
      </button>
    </div>
  );
}
