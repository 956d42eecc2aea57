// `kilnpress call …` as a child process a test can watch and stop: its
// event lines as they come, and its end.

import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

import { programPath } from "./app.mjs";

// Starts `binary call <command> -` with `args` as JSON on standard input,
// as another user when `uid` and `gid` are given.
export function startCall(command, args, { binary = programPath(), env = {}, uid, gid } = {}) {
  const child = spawn(binary, ["call", command, "-"], {
    env: { ...process.env, ...env },
    stdio: ["pipe", "pipe", "pipe"],
    ...(uid === undefined ? {} : { uid, gid }),
  });
  const lines = [];
  const waiters = [];
  let stderr = "";
  let pending = "";
  const settle = () => {
    for (const waiter of [...waiters]) {
      const found = lines.find(waiter.match);
      if (found) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve(found);
      }
    }
  };
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    pending += chunk;
    const complete = pending.split("\n");
    pending = complete.pop();
    for (const line of complete.filter(Boolean)) lines.push(JSON.parse(line));
    settle();
  });
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((resolve) => {
    child.on("close", (code, signal) => resolve({ code, signal, lines, stderr }));
  });
  child.stdin.end(JSON.stringify(args));
  return {
    pid: child.pid,
    lines,
    ended,
    // The first line that `match` accepts, waited for up to `timeoutMs`.
    waitFor(match, what, timeoutMs = 60_000) {
      const found = lines.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          reject(new Error(`no ${what} within ${timeoutMs} ms; seen: ${JSON.stringify(lines.slice(-5))}; ${stderr}`));
        }, timeoutMs);
        waiters.push({
          match,
          resolve: (line) => {
            clearTimeout(timer);
            resolve(line);
          },
        });
        ended.then(() => {
          clearTimeout(timer);
          reject(new Error(`the call ended before ${what}; seen: ${JSON.stringify(lines.slice(-5))}; ${stderr}`));
        });
      });
    },
    kill: (signal) => child.kill(signal),
  };
}

export const event = (name, test = () => true) => (line) => line.event === name && test(line.payload);

// Processes whose command line holds `word`, other than the caller.
export function processesWith(word) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, "latin1");
      if (argv.includes(word)) found.push({ pid: Number(entry), argv: argv.split("\0").filter(Boolean) });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
