// The private Linux desktop of tests/support/udisks_env.sh for end-to-end
// tests run inside it (as root: `tests/support/udisks_env.sh node --test
// tests/e2e/<file>`): a system bus with polkitd and udisksd, a user whom
// polkit grants udisks2's actions and one it refuses. Outside it,
// `insideDesktop()` is false and tests should skip.

import { execFileSync } from "node:child_process";

export function insideDesktop() {
  return Boolean(process.env.KILN_UDISKS_ENV) && process.getuid() === 0;
}

function user(prefix) {
  const uid = Number(process.env[`${prefix}_UID`]);
  return { name: process.env[`${prefix}_USER`], uid, gid: uid, home: process.env[`${prefix}_HOME`] };
}

export const desktopUser = () => user("KILN_DESKTOP");
export const refusedUser = () => user("KILN_REFUSED");

// Options for child_process.spawn or execFile that run a program as `who`
// (no supplementary groups), with that user's HOME.
export function asUser(who, env = process.env) {
  return { uid: who.uid, gid: who.gid, env: { ...env, HOME: who.home } };
}

// Lets these users read a loop stick's node, as the stand-ins read its
// partition table; writing it still takes udisks. Undo with revokeRead.
export function grantRead(node, users) {
  execFileSync(process.env.KILN_UDISKS_ENV, ["grant-read", node, ...users.map((who) => String(who.uid))]);
}

export function revokeRead(node) {
  execFileSync(process.env.KILN_UDISKS_ENV, ["revoke-read", node]);
}
