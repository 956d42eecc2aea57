import { platformWords } from "../../lib/platformWords";

// One secret input of the settings form (disk passphrase, admin password,
// Wi-Fi password): what it holds, whether it shows as saved, and what is wrong
// with it. Every transition returns a new state.

export type SecretKind = "new" | "saved" | "change";

export interface SecretFieldState {
  // The value typed earlier in this run of the program, possibly empty.
  readonly held: string;
  readonly inKeychain: boolean;
  readonly value: string;
  readonly confirm: string;
  readonly stored: boolean;
  readonly kind: SecretKind;
  // "Saved in Keychain" (in this platform's words), "Set for this session" or "".
  readonly chip: string;
}

function build(held: string, inKeychain: boolean, value: string, confirm: string, changing: boolean): SecretFieldState {
  const stored = inKeychain || held !== "";
  return {
    held,
    inKeychain,
    value,
    confirm,
    stored,
    kind: !stored ? "new" : changing ? "change" : "saved",
    chip: inKeychain ? `Saved in ${platformWords().secretStore}` : held !== "" ? "Set for this session" : "",
  };
}

export function secretField(held: string, inKeychain: boolean): SecretFieldState {
  return build(held, inKeychain, held, held, false);
}

export function startChange(field: SecretFieldState): SecretFieldState {
  return build(field.held, field.inKeychain, "", "", true);
}

export function cancelChange(field: SecretFieldState): SecretFieldState {
  return build(field.held, field.inKeychain, field.held, field.held, false);
}

export function typeValue(field: SecretFieldState, value: string): SecretFieldState {
  return { ...field, value };
}

export function typeConfirm(field: SecretFieldState, confirm: string): SecretFieldState {
  return { ...field, confirm };
}

// What the back end saves: the typed value, or, when a change was started and
// left empty, the value held for this run. Empty means "send nothing", so a
// Keychain item that was not replaced stays where it is.
export function secretToSend(field: SecretFieldState): string {
  if (field.value === "" && field.kind === "change") return field.held;
  return field.value;
}

export interface SecretFieldDef {
  // Shown on the input and in the saved chip's group name.
  title: string;
  // Used in the error texts, with its article.
  label: string;
  // The mismatch text names the field without its article, in the plural.
  plural: string;
  // The back end's own name for the field in its error texts.
  backendLabel: string;
  placeholder: string;
  min: number;
  max?: number;
  confirm: boolean;
  optional: boolean;
  // The installer's Wi-Fi stack takes printable ASCII only.
  asciiOnly: boolean;
}

export const DISK_PASSPHRASE: SecretFieldDef = {
  title: "Disk passphrase",
  label: "a disk passphrase",
  plural: "disk passphrases",
  backendLabel: "Disk passphrase",
  placeholder: "At least 8 characters",
  min: 8,
  confirm: true,
  optional: false,
  asciiOnly: false,
};

export const ADMIN_PASSWORD: SecretFieldDef = {
  title: "Admin password",
  label: "an admin password",
  plural: "admin passwords",
  backendLabel: "Admin password",
  placeholder: "Password (at least 8)",
  min: 8,
  confirm: true,
  optional: false,
  asciiOnly: false,
};

export const WIFI_PASSWORD: SecretFieldDef = {
  title: "Wi-Fi password",
  label: "Wi-Fi password",
  plural: "Wi-Fi passwords",
  backendLabel: "Wi-Fi password",
  placeholder: "Wi-Fi password",
  min: 8,
  max: 63,
  confirm: false,
  optional: true,
  asciiOnly: true,
};

const WIFI_ASCII = "Wi-Fi password must be 8–63 plain ASCII characters (or 64 hex digits).";

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The back end counts characters as Unicode scalar values, not UTF-16 units.
function characters(text: string): number {
  return Array.from(text).length;
}

// What is wrong with a secret field and in which of its inputs: only a
// confirmation that differs belongs to the confirm input.
export function secretFieldProblem(
  def: SecretFieldDef,
  field: Pick<SecretFieldState, "kind" | "value" | "confirm">,
): { message: string; input: "value" | "confirm" } | null {
  const message = secretFieldError(def, field);
  if (!message) return null;
  return { message, input: message === mismatch(def) ? "confirm" : "value" };
}

function mismatch(def: SecretFieldDef): string {
  return `The two ${def.plural} do not match.`;
}

export function secretFieldError(def: SecretFieldDef, field: Pick<SecretFieldState, "kind" | "value" | "confirm">): string {
  if (field.kind === "saved") return "";
  if (field.value === "") return field.kind === "change" || def.optional ? "" : `Enter ${def.label}.`;
  const length = characters(field.value);
  if (length < def.min) return `${capitalised(def.label)} must be at least ${def.min} characters.`;
  if (def.max !== undefined && length > def.max) return `${capitalised(def.label)} must be at most ${def.max} characters.`;
  // The back end refuses both of these; catching them here keeps them off the stick.
  if (field.value.includes("\0")) return `${def.backendLabel} must not contain a NUL character.`;
  if (def.asciiOnly && !/^[\x20-\x7e]*$/.test(field.value)) return WIFI_ASCII;
  if (def.confirm && field.confirm !== field.value) return mismatch(def);
  return "";
}
