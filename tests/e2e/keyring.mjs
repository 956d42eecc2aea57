// A private Secret Service for one test file: a D-Bus session bus of its own
// and an unlocked gnome-keyring on it, both in a temporary folder, so the
// program's libsecret calls never reach anyone's real keyring. `env` goes to
// `launch`; `stop` ends both daemons by PID and removes the folder.

import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

function firstLine(stream, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${what} gave no address in ${timeoutMs} ms`)), timeoutMs);
    stream.on("data", (data) => {
      text += data;
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    stream.on("end", () => {
      clearTimeout(timer);
      reject(new Error(`${what} ended before giving its address`));
    });
  });
}

function stopProcess(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
    setTimeout(() => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    }, 2000).unref();
  });
}

// Waits until the keyring daemon owns the Secret Service name on the bus.
async function waitForSecretService(env, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const owned = await new Promise((resolve) => {
      const ask = spawn(
        "dbus-send",
        ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { env, stdio: ["ignore", "pipe", "ignore"] },
      );
      let out = "";
      ask.stdout.on("data", (data) => (out += data));
      ask.on("close", () => resolve(/boolean true/.test(out)));
      ask.on("error", () => resolve(false));
    });
    if (owned) return;
    if (Date.now() > deadline) throw new Error(`no Secret Service on the private bus after ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function startKeyring({ timeoutMs = 10_000 } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), "kiln-e2e-keyring-"));
  const started = [];
  const stop = async () => {
    for (const child of started.reverse()) await stopProcess(child);
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    started.push(bus);
    const address = await firstLine(bus.stdout, "dbus-daemon", timeoutMs);
    const env = {
      DBUS_SESSION_BUS_ADDRESS: address,
      XDG_DATA_HOME: dir,
      XDG_RUNTIME_DIR: dir,
    };
    const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: { ...process.env, ...env },
      stdio: ["pipe", "ignore", "ignore"],
    });
    started.push(keyring);
    // The login keyring's password, read once from standard input.
    keyring.stdin.end("kiln-test");
    await waitForSecretService({ ...process.env, ...env }, timeoutMs);
    return { env, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
