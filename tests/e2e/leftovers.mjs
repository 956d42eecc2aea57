// What a flash may leave on the machine: files holding a secret's bytes
// (whatever their names), mounts and loop devices of ours.

import { closeSync, lstatSync, openSync, readdirSync, readFileSync, readSync } from "node:fs";
import path from "node:path";

const CHUNK = 4 * 1024 * 1024;
const LARGEST = 1024 * 1024 * 1024;

function fileHolds(file, needles) {
  let fd;
  try {
    fd = openSync(file, "r");
  } catch {
    return [];
  }
  const longest = Math.max(...needles.map((needle) => needle.length));
  const found = new Set();
  try {
    const buffer = Buffer.alloc(CHUNK + longest);
    let carried = 0;
    for (let offset = 0; offset < LARGEST; ) {
      const n = readSync(fd, buffer, carried, CHUNK, offset);
      if (n <= 0) break;
      const view = buffer.subarray(0, carried + n);
      for (const needle of needles) if (view.includes(needle)) found.add(needle.toString());
      carried = Math.min(longest - 1, view.length);
      view.copy(buffer, 0, view.length - carried);
      offset += n;
    }
  } catch {
    // unreadable (a device that went away, a FUSE mount that died)
  } finally {
    closeSync(fd);
  }
  return [...found];
}

// Every plain file under `roots` that holds one of `secrets`, as
// {file, secrets}. Links are not followed; special files are skipped.
export function filesHoldingSecrets(roots, secrets) {
  const needles = secrets.map((secret) => Buffer.from(secret));
  const hits = [];
  const walk = (folder) => {
    let names;
    try {
      names = readdirSync(folder);
    } catch {
      return;
    }
    for (const name of names) {
      const entry = path.join(folder, name);
      let info;
      try {
        info = lstatSync(entry);
      } catch {
        continue;
      }
      if (info.isDirectory()) walk(entry);
      else if (info.isFile()) {
        const held = fileHolds(entry, needles);
        if (held.length) hits.push({ file: entry, secrets: held });
      }
    }
  };
  for (const root of roots) walk(root);
  return hits;
}

// Mount points under any of `folders`.
export function mountsUnder(folders) {
  const points = readFileSync("/proc/self/mountinfo", "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => line.split(" ")[4].replace(/\\040/g, " "));
  return points.filter((point) => folders.some((folder) => point === folder || point.startsWith(`${folder}/`)));
}

// Loop devices whose backing file lies under one of `folders`.
export function loopsBackedFrom(folders) {
  const found = [];
  for (const name of readdirSync("/sys/block")) {
    if (!name.startsWith("loop")) continue;
    let backing;
    try {
      backing = readFileSync(`/sys/block/${name}/loop/backing_file`, "utf8").trim();
    } catch {
      continue;
    }
    if (folders.some((folder) => backing.startsWith(`${folder}/`))) found.push(`/dev/${name}: ${backing}`);
  }
  return found;
}
