import { X } from "lucide-react";
import { useId, type ReactNode } from "react";

// A modal box over the page, which it dims.
export function Dialog({
  title,
  icon,
  onClose,
  children,
}: {
  title: string;
  icon: ReactNode;
  onClose?: () => void;
  children: ReactNode;
}) {
  const headingId = useId();
  return (
    <div className="fixed inset-0 z-20 flex items-center justify-center bg-black/40 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        className="flex max-h-full w-full max-w-sm flex-col gap-3 overflow-y-auto rounded-xl bg-white p-4 shadow-xl animate-pop-in motion-reduce:animate-none"
      >
        <div className="flex items-center gap-2">
          {icon}
          <h2 id={headingId} className="flex-1 text-base font-semibold">
            {title}
          </h2>
          {onClose && (
            <button type="button" onClick={onClose} aria-label="Close" className="rounded-md p-1 text-muted hover:bg-canvas">
              <X size={16} aria-hidden="true" />
            </button>
          )}
        </div>
        {children}
      </div>
    </div>
  );
}
