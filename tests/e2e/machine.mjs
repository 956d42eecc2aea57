// A test machine for a real flash: a HOME whose image cache holds the ZEPHRA
// image with its build record, and a loop device standing in for the stick
// (listed by the stand-ins because KILNPRESS_TEST_LOOP_DRIVES names it).
// Loop devices need root; `cleanup` detaches the device and removes it all.

import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { closeSync, mkdirSync, openSync, readFileSync, readSync, writeFileSync } from "node:fs";
import { mkdtemp, rm, truncate } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

export const IMAGE_ID = "tovrin-zephra-intel";
export const IMAGE_NAME = "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2";
const IMAGE_FILE = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";
// The image cache, under HOME.
export const CACHE = "Library/Caches/network.marrowick.kilnpress/images";
const MIB = 1024 * 1024;

export const needsRoot = process.getuid?.() === 0 ? false : "needs root: the stick is a loop device";

// `recordedDigest` replaces the image's true digest in its build record.
export async function prepareMachine({ imageMiB = 8, stickMiB = imageMiB + 16, recordedDigest } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), "kiln-e2e-machine-"));
  const home = path.join(dir, "home");
  const cache = path.join(home, CACHE);
  mkdirSync(cache, { recursive: true });
  const image = path.join(cache, IMAGE_FILE);
  const hash = createHash("sha256");
  const fd = openSync(image, "w");
  for (let i = 0; i < imageMiB; i++) {
    const chunk = randomBytes(MIB);
    hash.update(chunk);
    writeFileSync(fd, chunk);
  }
  closeSync(fd);
  const digest = hash.digest("hex");
  writeFileSync(
    path.join(cache, "build-record-e2e.json"),
    JSON.stringify({ out_iso: IMAGE_FILE, out_sha256: recordedDigest ?? digest, version: "0.3.2" }),
  );

  let stick;
  try {
    stick = await attachStick(dir, stickMiB);
  } catch (error) {
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  return {
    home,
    cache,
    image,
    imageBytes: imageMiB * MIB,
    ...stick,
  };
}

// A blank stick of `mib` MiB in `dir`, attached as a loop device and listed by
// the stand-ins under its file's `name`; its `cleanup` detaches it and removes `dir`.
export async function attachStick(dir, mib, { name = "stick.img" } = {}) {
  const stick = path.join(dir, name);
  writeFileSync(stick, "");
  await truncate(stick, mib * MIB);
  const loop = execFileSync("losetup", ["-f", "--show", stick], { encoding: "utf8" }).trim();
  const diskseq = readFileSync(`/sys/block/${path.basename(loop)}/diskseq`, "utf8").trim();
  let attached = true;
  const cleanup = async () => {
    if (attached) execFileSync("losetup", ["-d", loop]);
    attached = false;
    await rm(dir, { recursive: true, force: true });
  };
  return {
    loop,
    device: `/dev/disk${diskseq}`,
    stick,
    env: { KILNPRESS_TEST_LOOP_DRIVES: stick },
    cleanup,
  };
}

// The first `length` bytes of the stick, read past the page cache's copy of
// what was written.
export function stickBytes(machine, length) {
  execFileSync("blockdev", ["--flushbufs", machine.loop]);
  const fd = openSync(machine.loop, "r");
  try {
    const bytes = Buffer.alloc(length);
    let done = 0;
    while (done < length) {
      const n = readSync(fd, bytes, done, length - done, done);
      if (n === 0) break;
      done += n;
    }
    return bytes.subarray(0, done);
  } finally {
    closeSync(fd);
  }
}
