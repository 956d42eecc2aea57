// The SHA-256 fingerprint of a public key line as ssh-keygen prints it:
// "SHA256:" and the digest of the key blob in base64 without padding.
export async function keyFingerprint(publicKeyLine: string): Promise<string | undefined> {
  const blob = publicKeyLine.trim().split(/\s+/)[1];
  if (!blob) return undefined;
  try {
    const binary = atob(blob);
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return `SHA256:${btoa(String.fromCharCode(...digest)).replace(/=+$/, "")}`;
  } catch {
    return undefined;
  }
}
