import { ShieldCheck } from "lucide-react";

import { Dialog } from "../../components/Dialog";
import { primaryButton, secondaryButton } from "../../components/buttons";
import type { KeySaveKind } from "../main/screenState";
import type { InstallState } from "../install/installState";
import { BoundSshKeyWidget } from "./BoundSshKeyWidget";
import type { SshCardChange } from "./sshCard";

// Before a flash that puts a generated key on the stick: a last chance to
// keep its private half.
export function KeySaveDialog({
  kind,
  state,
  onChange,
  onReveal,
  onFlash,
  onFlashAnyway,
  onCancel,
}: {
  kind: KeySaveKind;
  state: InstallState;
  onChange: (change: SshCardChange) => void;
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
        <div className="-mx-4 max-h-[50vh] overflow-y-auto px-4 py-1">
          <BoundSshKeyWidget state={state} onChange={onChange} defaultReveal />
        </div>
      )}
      <div className="flex flex-wrap gap-2">
        {kind === "ask" ? (
          <button type="button" autoFocus onClick={onReveal} className={`${primaryButton} flex-1`}>
            Reveal &amp; copy
          </button>
        ) : (
          <button type="button" disabled={!state.sshConfirmed} onClick={onFlash} className={`${primaryButton} flex-1`}>
            Erase &amp; Flash
          </button>
        )}
        <button type="button" onClick={onFlashAnyway} className={`${secondaryButton} flex-1`}>
          Flash anyway
        </button>
        <button type="button" onClick={onCancel} className={`${secondaryButton} flex-1`}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
