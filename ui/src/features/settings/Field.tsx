import { TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";

// The attributes that tie an input to its label and to the fault Save found in it.
export function fieldProps(id: string, error: string | undefined, describedBy?: string) {
  const described = [error ? errorId(id) : null, describedBy].filter(Boolean).join(" ");
  return { id, "aria-invalid": error ? true : undefined, "aria-describedby": described || undefined };
}

function errorId(id: string): string {
  return `${id}-error`;
}

export function FieldLabel({ htmlFor, children }: { htmlFor: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="text-xs font-medium text-ink">
      {children}
    </label>
  );
}

// Under its field; focusable by script so that a fault with no input of its
// own can still take the focus.
export function FieldError({ id, error }: { id: string; error: string | undefined }) {
  if (!error) return null;
  return (
    <p id={errorId(id)} tabIndex={-1} className="flex items-start gap-1.5 text-xs text-danger focus:outline-none">
      <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
      {error}
    </p>
  );
}

// The element to focus for a fault at `id`: its input, else its message.
export function focusField(id: string) {
  (document.getElementById(id) ?? document.getElementById(errorId(id)))?.focus();
}
