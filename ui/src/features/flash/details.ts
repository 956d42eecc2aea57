// Long failure texts carry a machine-readable tail after a blank line and a
// "DETAILS" line; the banner shows it apart so the summary stays readable.
const SEPARATOR = "\n\nDETAILS\n";

export function splitDetails(text: string): { summary: string; details: string | null } {
  const at = text.indexOf(SEPARATOR);
  if (at < 0) return { summary: text, details: null };
  return { summary: text.slice(0, at), details: text.slice(at + SEPARATOR.length) };
}
