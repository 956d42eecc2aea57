import { ShieldCheck } from "lucide-react";
import type { ReactNode } from "react";

import { Dialog } from "../../components/Dialog";
import { rowPrimaryButton, rowSecondaryButton } from "../../components/buttons";

export type KeySaveKind = "ask" | "reveal";

// Before a flash that puts a generated key on the stick: a last chance to
// keep its private half. `keyWidget` shows the key to copy in kind "reveal".
export function KeySaveDialog({
  kind,
  confirmed,
  keyWidget,
  onReveal,
  onFlash,
  onFlashAnyway,
  onCancel,
}: {
  kind: KeySaveKind;
  confirmed: boolean;
  keyWidget: ReactNode;
  onReveal: () => void;
  onFlash: () => void;
  onFlashAnyway: () => void;
  onCancel: () => void;
}) {
  const heading = kind === "ask" ? "Save your private key first?" : "Copy your SSH key";
  return (
    <Dialog title="SSH private key" icon={<ShieldCheck size={20} aria-hidden="true" className="text-brand" />} onClose={onCancel}>
      <h3 className="text-sm font-semibold">{heading}</h3>
      {kind === "ask" ? (
        <p className="text-sm">You have not confirmed saving your private key. Reveal &amp; copy it now, or flash anyway.</p>
      ) : (
        // Out to the box's edges: the overlay scrollbar then sits in the box's
        // padding instead of over the right edge of the key card, and focus
        // rings are not cut off.
        <div className="-mx-4 max-h-[50vh] overflow-y-auto px-4 py-1">{keyWidget}</div>
      )}
      <div className="flex flex-wrap gap-2">
        {kind === "ask" ? (
          <button type="button" autoFocus onClick={onReveal} className={rowPrimaryButton}>
            Reveal &amp; copy
          </button>
        ) : (
          <button type="button" disabled={!confirmed} onClick={onFlash} className={rowPrimaryButton}>
            Erase &amp; Flash
          </button>
        )}
        <button type="button" onClick={onFlashAnyway} className={rowSecondaryButton}>
          Flash anyway
        </button>
        <button type="button" onClick={onCancel} className={rowSecondaryButton}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
