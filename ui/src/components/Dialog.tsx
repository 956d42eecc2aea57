import { X } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])';

// A modal box over the page, which it dims. While open the rest of the page is
// inert, Tab cycles inside the box and Escape closes it; on close the focus goes
// back to the control that opened it.
export function Dialog({
  title,
  icon,
  onClose,
  closeButton = false,
  fullWindow = false,
  children,
}: {
  title: string;
  icon: ReactNode;
  onClose: () => void;
  closeButton?: boolean;
  // A form too long for a box takes the whole window instead.
  fullWindow?: boolean;
  children: ReactNode;
}) {
  const headingId = useId();
  const overlay = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // Read while rendering: a button's autoFocus moves the focus before any effect runs.
  const [opener] = useState(() => document.activeElement);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);

  useLayoutEffect(() => {
    const own = overlay.current;
    const behind = Array.from(own?.parentElement?.children ?? []).filter(
      (element) => element !== own && !element.hasAttribute("inert"),
    );
    for (const element of behind) element.setAttribute("inert", "");
    if (!box.current?.contains(document.activeElement)) box.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    return () => {
      for (const element of behind) element.removeAttribute("inert");
      // After the commit: the opener may only now be enabled again.
      queueMicrotask(() => {
        if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      });
    };
  }, [opener]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
        return;
      }
      if (event.key !== "Tab" || !box.current) return;
      const stops = Array.from(box.current.querySelectorAll<HTMLElement>(FOCUSABLE));
      if (stops.length === 0) return;
      const first = stops[0];
      const last = stops[stops.length - 1];
      const inside = box.current.contains(document.activeElement);
      if (event.shiftKey && (!inside || document.activeElement === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div
      ref={overlay}
      className={`fixed inset-0 z-20 flex items-center justify-center bg-black/40 ${fullWindow ? "" : "p-4"}`}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        className={`flex max-h-full w-full flex-col gap-3 bg-white p-4 shadow-xl animate-pop-in motion-reduce:animate-none ${
          fullWindow ? "h-full max-w-[560px]" : "max-w-sm overflow-y-auto overflow-x-hidden rounded-xl"
        }`}
      >
        <div className="flex items-center gap-2">
          {icon}
          <h2 id={headingId} className="flex-1 text-base font-semibold">
            {title}
          </h2>
          {closeButton && (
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
