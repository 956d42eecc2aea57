import { TriangleAlert } from "lucide-react";

import type { CatalogImage, Drive } from "../../bridge/types";
import { Dialog } from "../../components/Dialog";
import { rowPrimaryButton, rowSecondaryButton } from "../../components/buttons";

export function ConfirmDialog({
  image,
  drive,
  keyWarning = false,
  onCancel,
  onFlash,
  onReveal,
  onFlashAnyway,
}: {
  image: CatalogImage;
  drive: Drive;
  // A generated SSH key whose private half the user has not confirmed keeping.
  keyWarning?: boolean;
  onCancel: () => void;
  onFlash: () => void;
  onReveal?: () => void;
  onFlashAnyway?: () => void;
}) {
  return (
    <Dialog
      title="Erase and flash?"
      icon={<TriangleAlert size={20} aria-hidden="true" className="text-brand" />}
      onClose={onCancel}
    >
      <p className="text-sm">
        Everything on <strong>{drive.description || drive.device}</strong> ({drive.device} · {drive.size}) will be{" "}
        <strong>permanently erased</strong> and replaced with <strong>{image.name}</strong>.
      </p>
      {keyWarning && (
        <p role="alert" className="rounded-lg border border-amber-300 bg-amber-50 p-2.5 text-xs text-amber-900">
          <strong>You have not confirmed saving your private key.</strong> Reveal &amp; copy it now, or flash anyway.
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <button type="button" autoFocus onClick={onCancel} className={rowSecondaryButton}>
          Cancel
        </button>
        {keyWarning ? (
          <>
            <button type="button" onClick={onReveal} className={rowSecondaryButton}>
              Reveal &amp; copy
            </button>
            <button type="button" onClick={onFlashAnyway} className={rowPrimaryButton}>
              Flash anyway
            </button>
          </>
        ) : (
          <button type="button" onClick={onFlash} className={rowPrimaryButton}>
            Erase &amp; Flash
          </button>
        )}
      </div>
    </Dialog>
  );
}
