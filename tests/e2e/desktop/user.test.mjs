// The program as the person at a Linux desktop uses it: an ordinary user,
// with the desktop's disk service (udisks2 asking polkit) doing what needs
// rights, on a machine where root has flashed before (its old scratch and
// lock files in /tmp). Runs inside tests/support/udisks_env.sh, which
// scripts/test.sh does; elsewhere it skips.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, chownSync, closeSync, existsSync, mkdirSync, openSync, readFileSync, readSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { event, startCall } from "../cli.mjs";
import { desktopUser, insideDesktop, asUser } from "../desktop.mjs";
import { LEGION_ID, addLegionImage } from "../legion.mjs";
import { CACHE, IMAGE_ID, attachStick } from "../machine.mjs";
import { BOOT_OFFSET, CREDENTIALS, PI5, addPi5Image, serveAdoption } from "../pi.mjs";

const MIB = 1024 * 1024;
const LEDGER = "Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl";
const ROOTS_OLD_FILES = ["pv", "err", "rbhash", "lock"].map((ext) => `/tmp/brenlowe-kiln-press.${ext}`);

function chownTree(folder, who) {
  execFileSync("chown", ["-R", `${who.uid}:${who.gid}`, folder]);
}

// What the stick holds, past the page cache.
function stickBytes(stick, length, offset = 0) {
  execFileSync("blockdev", ["--flushbufs", stick.loop]);
  const fd = openSync(stick.loop, "r");
  try {
    const bytes = Buffer.alloc(length);
    const n = readSync(fd, bytes, 0, length, offset);
    return bytes.subarray(0, n);
  } finally {
    closeSync(fd);
  }
}

const mountedAt = (node) =>
  readFileSync("/proc/self/mountinfo", "utf8")
    .split("\n")
    .filter((line) => line.includes(` ${node} `))
    .map((line) => line.split(" ")[4]);

// `kilnpress call <command>` as the desktop user, to its end.
function callAsUser(command, args, env = {}) {
  const who = desktopUser();
  return startCall(command, args, { uid: who.uid, gid: who.gid, env: { HOME: who.home, TMPDIR: "/tmp", ...env } });
}

const lastDone = (ended, name = "flash-done") => ended.lines.filter((line) => line.event === name).at(-1)?.payload;

describe("as the person at the desktop, through udisks", { skip: !insideDesktop() && "runs inside udisks_env.sh" }, () => {
  const madeOldFiles = [];
  let dir;
  before(async () => {
    // Root flashed here before: its fixed files, root's alone, lie where every
    // user's used to go.
    for (const file of ROOTS_OLD_FILES) {
      if (existsSync(file)) continue;
      writeFileSync(file, "", { mode: 0o600 });
      madeOldFiles.push(file);
    }
    // Under the environment's folder, whose loop devices its udev and udisks serve.
    dir = await mkdtemp(path.join(process.env.KILN_UDISKS_DIR, "e2e-"));
    chmodSync(dir, 0o755);
  });
  after(async () => {
    for (const file of madeOldFiles) await rm(file, { force: true });
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("a stick the desktop mounted is unmounted, written through udisks, verified, ejected and recorded", async () => {
    const who = desktopUser();
    const image = Buffer.alloc(8 * MIB);
    for (let i = 0; i < image.length; i += 4096) image.write(`kiln-desktop-${i}`, i);
    const cache = path.join(who.home, CACHE);
    mkdirSync(cache, { recursive: true });
    const file = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";
    writeFileSync(path.join(cache, file), image);
    writeFileSync(
      path.join(cache, "build-record-e2e.json"),
      JSON.stringify({ out_iso: file, out_sha256: createHash("sha256").update(image).digest("hex"), version: "0.3.2" }),
    );
    chownTree(path.join(who.home, "Library"), who);
    mkdirSync(path.join(dir, "plain"));
    const stick = await attachStick(path.join(dir, "plain"), 32);
    try {
      // As the desktop's auto-mounter would: the user's own mount, made by udisks.
      execFileSync("mkfs.ext4", ["-q", "-L", "OLDSTICK", stick.loop]);
      execFileSync("udevadm", ["settle"]);
      execFileSync("udisksctl", ["mount", "--no-user-interaction", "-b", stick.loop], asUser(who));
      assert.equal(mountedAt(stick.loop).length, 1, "mounted by the desktop");
      const rootsFiles = ROOTS_OLD_FILES.map((file) => readFileSync(file));

      const ended = await callAsUser("flash_image", { imageId: IMAGE_ID, device: stick.device }, stick.env).ended;
      const done = lastDone(ended);
      assert.equal(done?.success, true, `${done?.message}\n${ended.stderr}`);
      assert.equal(ended.code, 0);
      assert.deepEqual(mountedAt(stick.loop), [], "nothing of the stick is mounted");
      assert.ok(stickBytes(stick, image.length).equals(image), "the stick holds the image");
      const ledger = readFileSync(path.join(who.home, LEDGER), "utf8").trim().split("\n").map(JSON.parse);
      assert.equal(ledger.at(-1).result, "success");
      assert.equal(ledger.at(-1).device, stick.device);
      ROOTS_OLD_FILES.forEach((file, i) => assert.ok(readFileSync(file).equals(rootsFiles[i]), `${file} is untouched`));
    } finally {
      await stick.cleanup();
    }
  });

  test("the settings route completes for the user", async () => {
    const who = desktopUser();
    addLegionImage(who.home);
    chownTree(path.join(who.home, "Library"), who);
    mkdirSync(path.join(dir, "settings"));
    const stick = await attachStick(path.join(dir, "settings"), 96);
    try {
      const passphrase = "desktop user passphrase";
      const request = {
        imageId: LEGION_ID,
        device: stick.device,
        config: {
          prefs: { mode: "unattended", admin_username: "ada", hostname: "lab-7" },
          luks_passphrase: passphrase,
          admin_password: "a long admin password",
        },
      };
      const ended = await callAsUser("flash_image", request, stick.env).ended;
      const done = lastDone(ended);
      assert.equal(done?.success, true, `${done?.message}\n${ended.stderr}`);
      assert.match(done.message, /Install settings written and read back from the stick: /);
      assert.ok(stickBytes(stick, 96 * MIB).includes(passphrase), "the settings are on the stick");
    } finally {
      await stick.cleanup();
    }
  });

  test("a Pi 5 card gets its seed, or the flash names what this machine lacks", async () => {
    const who = desktopUser();
    // The 1Password stand-in where the program looks, in this namespace alone.
    execFileSync("mount", ["-t", "tmpfs", "-o", "mode=0755", "kiln-e2e-opt", "/opt"]);
    try {
      mkdirSync("/opt/homebrew/bin", { recursive: true });
      const answers = Object.entries(CREDENTIALS)
        .map(([reference, value]) => `  '${reference}') printf '%s\\n' '${value}' ;;`)
        .join("\n");
      writeFileSync("/opt/homebrew/bin/op", `#!/bin/sh\ncase "$2" in\n${answers}\n  *) exit 1 ;;\nesac\n`, { mode: 0o755 });
      mkdirSync(path.join(who.home, ".gantry"), { recursive: true });
      writeFileSync(path.join(who.home, ".gantry/op-token-gantry"), "ops_e2e-service-token\n");
      mkdirSync(path.join(who.home, CACHE), { recursive: true });
      addPi5Image(path.join(who.home, CACHE), path.join(dir, "pi-image"));
      chownTree(who.home, who);
      const service = await serveAdoption(path.join(dir, "adoption"));
      mkdirSync(path.join(dir, "pi"));
      const stick = await attachStick(path.join(dir, "pi"), 64);
      try {
        const ended = await callAsUser("flash_image", { imageId: PI5.id, device: stick.device }, {
          ...stick.env,
          KILNPRESS_ADOPTION_BASE_URL: service.baseUrl,
        }).ended;
        const done = lastDone(ended);
        assert.ok(done, ended.stderr);
        let seed = "";
        try {
          seed = execFileSync("mtype", ["-i", `${stick.loop}@@${BOOT_OFFSET}`, "::tovrin-provision.json"], {
            env: { ...process.env, MTOOLS_SKIP_CHECK: "1" },
            stdio: ["ignore", "pipe", "ignore"],
          }).toString();
        } catch {
          // not on the card
        }
        if (done.success) {
          assert.match(seed, /"enrollment_id"/, "success means the seed is on the card");
        } else {
          assert.match(done.message, /vfat/, "a failure names what this machine lacks");
          assert.equal(seed, "", "no seed without success");
        }
      } finally {
        service.stop();
        await stick.cleanup();
      }
    } finally {
      execFileSync("umount", ["/opt"]);
    }
  });
});
