// A long text keeps its particulars (digests, paths, a tool's output) after a
// blank line, often under a "DETAILS" line. The summary is what comes before;
// the banner shows the rest apart, folded.
const PARAGRAPH = "\n\n";
const DETAILS_LINE = "DETAILS\n";

export function splitDetails(text: string): { summary: string; details: string | null } {
  const at = text.indexOf(PARAGRAPH);
  if (at < 0) return { summary: text, details: null };
  const rest = text.slice(at + PARAGRAPH.length);
  const details = rest.startsWith(DETAILS_LINE) ? rest.slice(DETAILS_LINE.length) : rest;
  return { summary: text.slice(0, at), details: details.trim() === "" ? null : details };
}
