// What a flash with SSH on remembers until it is done, to tell the user how
// to log in afterwards.
export interface SshBurnContext {
  enabled: true;
  admin: string;
  host: string;
  confirmed: boolean;
}

// The host as mDNS will announce it: letters, digits, ".", "_" and "-" only.
export function loginHost(host: string): string {
  const cleaned = host
    .replace(/[^A-Za-z0-9._-]/g, "")
    .slice(0, 40)
    .toLowerCase();
  return `${cleaned || "host"}.local`;
}

export function loginCommand(context: SshBurnContext): string {
  return `ssh ${context.admin || "admin"}@${loginHost(context.host)}`;
}

export function sshResultLines(context: SshBurnContext): string[] {
  const lines = [
    "SSH key is on the stick: it is installed for the admin account on first boot.",
    `Log in with: ${loginCommand(context)}`,
  ];
  if (!context.confirmed) {
    lines.push("Reminder: the private key is not stored anywhere else. Reveal it in Settings (SSH) before you close the Kiln.");
  }
  return lines;
}
