// Starts one of the loopback servers under tests/support (python3) and waits
// until it has written the port it listens on.

import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SUPPORT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../support");

export async function startPythonServer(script, args, portFile, what) {
  const server = spawn("python3", [path.join(SUPPORT, script), "--port-file", portFile, ...args], { stdio: "ignore" });
  const deadline = Date.now() + 10_000;
  while (!existsSync(portFile)) {
    if (Date.now() > deadline) {
      server.kill();
      throw new Error(`the ${what} did not start`);
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return { server, port: readFileSync(portFile, "utf8").trim() };
}
