// An OpenSSH public key line is "type key comment"; the comment is a free
// label, so a renamed key keeps its key and takes the new name.
export function withComment(line: string, comment: string): string {
  const [type, key] = line.trim().split(/\s+/);
  if (!type || !key) return line;
  return comment ? `${type} ${key} ${comment}` : `${type} ${key}`;
}
