const primaryLook =
  "flex items-center justify-center gap-2 rounded-lg bg-brand px-4 py-2.5 text-sm font-semibold text-white hover:bg-brand-hover disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-brand";

export const primaryButton = `${primaryLook} w-full`;

export const secondaryButton =
  "flex items-center justify-center gap-2 rounded-lg border border-line bg-white px-4 py-2.5 text-sm font-medium text-ink hover:bg-canvas";

// Buttons side by side in a row that wraps whole buttons, never their words.
export const rowPrimaryButton = `${primaryLook} flex-1 whitespace-nowrap`;
export const rowSecondaryButton = `${secondaryButton} flex-1 whitespace-nowrap`;
