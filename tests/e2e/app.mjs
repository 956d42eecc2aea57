// Starts the real program for a test: a virtual display (xvfb-run -a), the
// WebKitGTK WebDriver on it, and `kilnpress --automation` through a session.
// `close` ends the session and then every process started for it, by PID.

import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { cropPng, decodePng } from "./png.mjs";
import { Session, waitForDriver } from "./webdriver.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const APP_HOME = "kiln://app/index.html";

// The program under test; KILNPRESS_BINARY points at another build.
export function programPath() {
  return path.resolve(ROOT, process.env.KILNPRESS_BINARY ?? "build/kilnpress");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every process below `root`, children before their parents.
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      walk(child);
      out.push(child);
    }
  };
  walk(root);
  return out;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function endProcesses(pids, graceMs) {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  const deadline = Date.now() + graceMs;
  while (pids.some(alive) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// Opens the program's window under WebDriver. The program runs with HOME set
// to a fresh temporary folder unless `home` is given; `binary` starts it
// through a wrapper that ends by running programPath() with its arguments.
export async function launch({ home, env = {}, binary = programPath(), timeoutMs = 30_000 } = {}) {
  const ownHome = home ? null : await mkdtemp(path.join(tmpdir(), "kiln-e2e-home-"));
  const port = await freePort();
  const driver = spawn(
    "xvfb-run",
    // -a searches upwards from -n; a start of our own keeps parallel runs apart.
    ["-a", "-n", String(100 + (process.pid % 800)), "-s", "-screen 0 1280x1024x24", "WebKitWebDriver", `--port=${port}`],
    { env: { ...process.env, ...env, HOME: home ?? ownHome }, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  driver.stderr.on("data", (data) => (log = (log + data).slice(-4000)));
  const base = `http://127.0.0.1:${port}`;
  let session = null;
  const close = async () => {
    if (session) await session.delete().catch(() => {});
    await endProcesses([...descendants(driver.pid), driver.pid], 2000);
    if (ownHome) await rm(ownHome, { recursive: true, force: true });
  };
  try {
    await waitForDriver(base, timeoutMs);
    session = await Session.create(base, {
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    });
    await waitForPage(session, timeoutMs);
  } catch (error) {
    await close();
    error.message += log ? `\n--- driver and program output ---\n${log}` : "";
    throw error;
  }
  return {
    session,
    close,
    home: home ?? ownHome,
    // Every process started for this launch, as {pid, name}.
    processes: () => descendants(driver.pid).map((pid) => ({ pid, name: processName(pid) })),
    // The last lines the driver and the program wrote to standard error.
    output: () => log,
  };
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// Waits until the page has loaded, its script included.
export async function waitForPage(session, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ready = await session.execute("return document.readyState === 'complete' && Boolean(window.__KILN__);");
    if (ready) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`the page did not load in ${timeoutMs} ms`);
}

// Calls a command through the page's bridge: {ok: value} or {error: reason}.
export function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KILN__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (error) => done({ error }));`,
    [cmd, args],
  );
}

// Starts recording the named back-end events in the page; `recordedEvents`
// reads them back as [{event, payload}] in arrival order.
export async function recordEvents(session, names) {
  await session.execute(
    `window.__e2eEvents = window.__e2eEvents ?? [];
     for (const name of arguments[0]) {
       window.__KILN__.listen(name, (payload) => window.__e2eEvents.push({ event: name, payload }));
     }`,
    [names],
  );
}

export function recordedEvents(session) {
  return session.execute("return window.__e2eEvents ?? [];");
}

// Waits until an event named `name` has been recorded and answers all so far.
export async function waitForEvent(session, name, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const events = await recordedEvents(session);
    if (events.some((entry) => entry.event === name)) return events;
    if (Date.now() > deadline) throw new Error(`no ${name} event in ${timeoutMs} ms; got ${JSON.stringify(events)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The picture of one element, cut from a full-window screenshot.
export async function elementPicture(session, element) {
  const [rect, scale, shot] = await Promise.all([
    session.rect(element),
    session.execute("return window.devicePixelRatio;"),
    session.screenshot(),
  ]);
  return cropPng(decodePng(shot), {
    x: rect.x * scale,
    y: rect.y * scale,
    width: rect.width * scale,
    height: rect.height * scale,
  });
}
