// A test machine for the settings route: a HOME whose image cache holds the
// Legion 5 installer (a small GPT disk image with an ISO data partition and
// an EFI partition, the shape the config-partition surgery accepts) with its
// build record, and a loop-device stick with room for the 64 MiB config
// partition. Loop devices need root; `cleanup` detaches and removes it all.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, mkdirSync, openSync, readFileSync, readSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { attachStick, CACHE } from "./machine.mjs";

export const LEGION_ID = "tovrin-linux-legion5";
export const LEGION_NAME = "Brenlowe OS — Legion 5 · v3.2.0";
const LEGION_FILE = "legion5-fedora45-unattended.iso";
const SECTOR = 512;

// The installer: 4 MiB, "ISO" at LBA 2048 (2 MiB) and "EFI" at LBA 6144
// (512 KiB), each filled with a marker so the stick can be checked.
function writeInstaller(file) {
  writeFileSync(file, "");
  execFileSync("truncate", ["-s", String(8192 * SECTOR), file]);
  execFileSync("sgdisk", ["-n", "1:2048:6143", "-t", "1:0700", "-c", "1:ISO", "-n", "2:6144:7167", "-t", "2:EF00", "-c", "2:EFI", file], {
    stdio: "ignore",
  });
  const bytes = readFileSync(file);
  bytes.fill("kiln-legion-iso-", 2048 * SECTOR, 6144 * SECTOR);
  bytes.fill("kiln-legion-efi-", 6144 * SECTOR, 7168 * SECTOR);
  writeFileSync(file, bytes);
  return bytes;
}

// Puts the installer and its build record into the image cache under `home`
// and answers the installer's bytes.
export function addLegionImage(home) {
  const cache = path.join(home, CACHE);
  mkdirSync(cache, { recursive: true });
  const installer = writeInstaller(path.join(cache, LEGION_FILE));
  writeFileSync(
    path.join(cache, "build-record-legion.json"),
    JSON.stringify({
      out_iso: LEGION_FILE,
      out_sha256: createHash("sha256").update(installer).digest("hex"),
      version: "3.2.0",
    }),
  );
  return installer;
}

export async function prepareLegionMachine() {
  const dir = await mkdtemp(path.join(tmpdir(), "kiln-e2e-legion-"));
  const home = path.join(dir, "home");
  const installer = addLegionImage(home);

  try {
    return { home, installer, ...(await attachStick(dir, 96)) };
  } catch (error) {
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
}

function readAt(fd, length, position) {
  const bytes = Buffer.alloc(length);
  let done = 0;
  while (done < length) {
    const n = readSync(fd, bytes, done, length - done, position + done);
    if (n === 0) break;
    done += n;
  }
  return bytes.subarray(0, done);
}

// The first LBA of the stick's third GPT partition (the config partition), or
// null when the primary table has no third entry.
export function configPartitionLba(machine) {
  execFileSync("blockdev", ["--flushbufs", machine.loop]);
  const fd = openSync(machine.loop, "r");
  try {
    const header = readAt(fd, SECTOR, SECTOR);
    if (header.toString("latin1", 0, 8) !== "EFI PART") return null;
    const entriesLba = header.readBigUInt64LE(72);
    const entrySize = header.readUInt32LE(84);
    const third = readAt(fd, entrySize, Number(entriesLba) * SECTOR + 2 * entrySize);
    const first = third.readBigUInt64LE(32);
    return first === 0n ? null : Number(first);
  } finally {
    closeSync(fd);
  }
}

// The settings file in the config partition, read by mtools rather than by
// our own FAT reader; null when it is not there.
export function settingsOnStick(machine, firstLba) {
  try {
    return execFileSync("mtype", ["-i", `${machine.loop}@@${firstLba * SECTOR}`, "::blos-install.json"], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      env: { ...process.env, MTOOLS_SKIP_CHECK: "1" },
    });
  } catch {
    return null;
  }
}
