// Shared looks of the settings form's controls.

export const inputClass =
  "w-full min-w-0 rounded-lg border border-line bg-white px-3 py-2 text-sm text-ink placeholder:text-muted select-text aria-[invalid=true]:border-danger";

export const smallButton =
  "flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-brand hover:bg-brand-tint disabled:cursor-not-allowed disabled:opacity-50";

export const sectionTitle = "flex items-center gap-1.5 text-sm font-semibold";

export const amberNote = "flex gap-2 rounded-lg border border-amber-200 bg-amber-50 p-2.5 text-xs text-amber-900";

// A label over its input, and the fault under it.
export const fieldBox = "flex flex-col gap-1";
