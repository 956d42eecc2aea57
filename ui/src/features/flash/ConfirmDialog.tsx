import { TriangleAlert } from "lucide-react";

import type { CatalogImage, Drive } from "../../bridge/types";
import { Dialog } from "../../components/Dialog";
import { primaryButton, secondaryButton } from "../../components/buttons";

export function ConfirmDialog({
  image,
  drive,
  onCancel,
  onFlash,
}: {
  image: CatalogImage;
  drive: Drive;
  onCancel: () => void;
  onFlash: () => void;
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
      <div className="flex gap-2">
        <button type="button" autoFocus onClick={onCancel} className={`${secondaryButton} flex-1`}>
          Cancel
        </button>
        <button type="button" onClick={onFlash} className={`${primaryButton} flex-1`}>
          Erase &amp; Flash
        </button>
      </div>
    </Dialog>
  );
}
