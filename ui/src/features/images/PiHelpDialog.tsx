import { Microchip } from "lucide-react";

import { Dialog } from "../../components/Dialog";
import { primaryButton } from "../../components/buttons";

export function PiHelpDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog
      title="Which Raspberry Pi?"
      icon={<Microchip size={20} aria-hidden="true" className="text-brand" />}
      onClose={onClose}
      closeButton
    >
      <div className="rounded-lg border border-emerald-200 bg-emerald-50 p-2.5 text-xs">
        <p className="font-semibold text-emerald-900">Supported: Pi 4 Model B and CM4</p>
        <p className="text-emerald-900">All RAM sizes—1 GB, 2 GB, 4 GB, or 8 GB—use this ARM64 image.</p>
      </div>
      <div className="rounded-lg border border-amber-200 bg-amber-50 p-2.5 text-xs">
        <p className="font-semibold text-amber-900">Hardware preview: Pi 5 Model B and CM5</p>
        <p className="text-amber-900">
          These boards require a 64-bit kernel. Choose the separate Pi 5 / CM5 preview image and observe its first boot
          with a KVM before deployment.
        </p>
      </div>
      <div className="rounded-lg border border-line bg-canvas p-2.5 text-xs">
        <p className="font-semibold">32-bit-only boards</p>
        <p className="text-muted">Pi 1, the original Pi Zero, and early Pi 2 cannot use either ARM64 image.</p>
      </div>
      <p className="text-xs text-muted">
        Check the model printed on the board. If it already boots Linux, run{" "}
        <code className="select-text rounded bg-canvas px-1 font-mono text-ink">cat /proc/device-tree/model</code>. RAM
        alone cannot identify 32-bit versus 64-bit support.
      </p>
      <button type="button" onClick={onClose} className={primaryButton}>
        Got it
      </button>
    </Dialog>
  );
}
