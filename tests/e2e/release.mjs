// A signed release served from 127.0.0.1 for download tests: the image, its
// manifest and the manifest's signature made by the real minisign with the
// test release key, served by tests/support/release_server.py.

import { spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startPythonServer } from "./python_server.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Publishes a release of random bytes for a catalog entry under `root`.
export function publishRelease(root, { id, version, file, arch }, size) {
  const folder = path.join(root, "kiln-press/images", version);
  mkdirSync(folder, { recursive: true });
  const image = randomBytes(size);
  writeFileSync(path.join(folder, file), image);
  const manifest = path.join(folder, `${file}.manifest.json`);
  writeFileSync(
    manifest,
    JSON.stringify({
      schema: "brenlowe.appliance-image/1",
      id,
      version,
      os: "Fedora IoT 44",
      arch,
      boards: ["rpi4"],
      compressed_bytes: size,
      uncompressed_bytes: size * 4,
      sha256: createHash("sha256").update(image).digest("hex"),
    }),
  );
  signManifest(manifest, version);
  return image;
}

// Signs a manifest file with the test release key, as `<manifest>.sig`.
export function signManifest(manifest, version) {
  const signed = spawnSync("minisign", [
    "-S",
    "-s",
    path.join(ROOT, "tests/fixtures/test-release-key.sec"),
    "-m",
    manifest,
    "-x",
    `${manifest}.sig`,
    "-t",
    `release ${version}`,
  ]);
  if (signed.status !== 0) throw new Error(`minisign could not sign: ${signed.stderr}`);
}

// Starts the server; `imageRate` (bytes a second) slows the image down.
export async function serveReleases(root, { imageRate } = {}) {
  const portFile = `${root}.port`;
  const log = `${root}.log`;
  const args = ["--root", root, "--log", log];
  if (imageRate) args.push("--image-rate", String(imageRate));
  const { server, port } = await startPythonServer("release_server.py", args, portFile, "release server");
  return {
    baseUrl: `http://127.0.0.1:${port}/kiln-press/images`,
    requests: () =>
      existsSync(log)
        ? readFileSync(log, "utf8")
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line))
        : [],
    stop: () => server.kill(),
  };
}
