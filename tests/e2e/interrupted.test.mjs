// A flash told to quit (SIGTERM) or killed outright (SIGKILL, then a new
// start) in each phase, through `kilnpress call flash_image` on a loop stick:
// a settings flash carrying a disk passphrase and a Wi-Fi password, and a
// Pi 5 flash carrying the adoption token, tailnet key and Wi-Fi password.
// Told to quit, the flash ends with one "flash-done" and one ledger line
// saying it was interrupted; killed, it leaves what the next start sweeps.
// Either way no file under its TMPDIR, /tmp, /run or HOME holds a secret
// afterwards, no mount or loop device of ours is left, and no writer runs on.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { programPath } from "./app.mjs";
import { event, processesWith, startCall } from "./cli.mjs";
import { LEGION_ID, addLegionImage } from "./legion.mjs";
import { filesHoldingSecrets, loopsBackedFrom, mountsUnder } from "./leftovers.mjs";
import { CACHE, attachStick, needsRoot } from "./machine.mjs";
import { PI5, addPi5Image, privateOp, serveAdoption } from "./pi.mjs";

const LEDGER = "Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl";
const VOLUMES = "/run/kilnpress/volumes";
const unique = (label) => `${label}-${randomBytes(6).toString("hex")}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Everything of one case lives under /var/tmp, outside the folders searched
// for secrets: the stick (which rightly holds the settings once written)
// and the stand-in `op` (which holds the credentials it answers).
async function prepareCase(route) {
  const dir = await mkdtemp("/var/tmp/kiln-e2e-interrupted-");
  const home = path.join(dir, "home");
  const tmp = path.join(dir, "tmp");
  mkdirSync(tmp, { recursive: true });
  mkdirSync(path.join(home, CACHE), { recursive: true });
  mkdirSync(path.join(dir, "stick"));
  const stick = await attachStick(path.join(dir, "stick"), route === "pi5" ? 64 : 96);
  // Holds the read-back while the file "hold" exists: authopen runs it before each open.
  const hook = path.join(dir, "before-open");
  writeFileSync(
    hook,
    `#!/bin/sh\nn=$(cat '${dir}/opens' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '${dir}/opens'\n` +
      `[ "$n" -ge 2 ] && touch '${dir}/holding' && while [ -e '${dir}/hold' ]; do sleep 0.1; done\nexit 0\n`,
  );
  chmodSync(hook, 0o755);
  const env = { ...stick.env, HOME: home, TMPDIR: tmp, KILNPRESS_TEST_BEFORE_OPEN: hook };
  const the = { dir, home, tmp, stick, env, binary: programPath(), holding: path.join(dir, "holding") };
  if (route === "settings") {
    addLegionImage(home);
    the.secrets = [unique("luks-passphrase"), unique("wifi-psk")];
    the.request = {
      imageId: LEGION_ID,
      device: stick.device,
      config: {
        prefs: { mode: "unattended", admin_username: "ada", hostname: "lab-7", wifi_ssid: "KilnLab" },
        luks_passphrase: the.secrets[0],
        admin_password: "a long admin password",
        wifi_psk: the.secrets[1],
      },
    };
  } else {
    addPi5Image(path.join(home, CACHE), path.join(dir, "image"));
    const credentials = {
      "op://GANTRY/tovrin-adoption-api-kiln-token/credential": unique("adoption-bearer"),
      "op://GANTRY/tovrin-appliance-tailnet-preauthkey/credential": unique("tskey-auth"),
      "op://GANTRY/selfhosted-enterprise Wi-Fi/wireless network password": unique("wifi-password"),
    };
    the.secrets = Object.values(credentials);
    the.service = await serveAdoption(path.join(dir, "adoption"));
    the.binary = privateOp(path.join(dir, "op"), home, { credentials });
    env.KILNPRESS_ADOPTION_BASE_URL = the.service.baseUrl;
    the.request = { imageId: PI5.id, device: stick.device };
  }
  the.cleanup = async () => {
    the.service?.stop();
    await stick.cleanup();
    await rm(dir, { recursive: true, force: true });
  };
  return the;
}

const progressLine = (prefix) => event("flash-progress", (payload) => payload.line.startsWith(prefix));

// How each phase is reached, and held long enough to be interrupted in it.
const PHASES = {
  prepare: {
    arrange: () => {},
    reached: (call) => call.waitFor(event("flash-phase", (payload) => payload.phase === "prepare"), "the prepare phase"),
  },
  enrolment: {
    arrange: (the) => the.service.answer({ burns: { delay: 4 } }),
    reached: (call) => call.waitFor(progressLine("Registering this burn"), "the enrolment"),
  },
  write: {
    // A real stick's pace: the write lasts long enough to be stopped in.
    arrange: (the) => {
      the.env.KILNPRESS_TEST_LOOP_WRITE_RATE = "3000000";
    },
    reached: (call) =>
      call.waitFor(event("flash-progress", (payload) => payload.percent >= 1), "written bytes", 120_000),
  },
  verify: {
    arrange: (the) => writeFileSync(path.join(the.dir, "hold"), ""),
    reached: async (call, the) => {
      await call.waitFor(progressLine("Authorize the verify read"), "the read-back");
      while (!existsSync(the.holding)) await sleep(50);
    },
  },
};

const INTERRUPTED = {
  prepare: /^Flash interrupted: Brenlowe Kiln Press was told to quit before writing\. Nothing was written\.$/,
  enrolment: /^Flash interrupted: Brenlowe Kiln Press was told to quit before writing\. Nothing was written\.$/,
  write: /^Flash interrupted after \d+ %: .*The stick is incomplete and will not start a computer\. Flash it again\.$/,
  verify: /^Flash interrupted during the verify: .*The stick was written but not checked\./,
};

async function noWriterWithin(device, ms) {
  const deadline = Date.now() + ms;
  let writers;
  do {
    writers = [...processesWith(`${device}\0`), ...processesWith(`${device}'`)];
    if (!writers.length) return;
    await sleep(50);
  } while (Date.now() < deadline);
  assert.deepEqual(writers, [], `still running ${ms} ms after the program ended`);
}

function assertNothingLeft(the) {
  assert.deepEqual(filesHoldingSecrets([the.tmp, "/tmp", "/run", the.home], the.secrets), []);
  assert.deepEqual(mountsUnder([the.tmp, VOLUMES]), []);
  assert.deepEqual(loopsBackedFrom([the.tmp]), []);
}

const CASES = [
  ["settings", "prepare"],
  ["settings", "write"],
  ["settings", "verify"],
  ["pi5", "enrolment"],
  ["pi5", "write"],
  ["pi5", "verify"],
];

describe("a flash told to quit or killed leaves no secret and no writer behind", { skip: needsRoot }, () => {
  for (const [route, phase] of CASES) {
    describe(`${route} flash, ${phase} phase`, () => {
      let the;
      before(async () => {
        the = await prepareCase(route);
      });
      after(async () => {
        await the?.cleanup();
      });

      test("SIGTERM ends it as an interrupted flash, with its ledger line", async () => {
        writeFileSync(path.join(the.dir, "opens"), "0");
        PHASES[phase].arrange(the);
        const call = startCall("flash_image", the.request, { binary: the.binary, env: the.env });
        await PHASES[phase].reached(call, the);
        // A crash now would not write the secrets it holds to a core file.
        assert.match(readFileSync(`/proc/${call.pid}/limits`, "utf8"), /^Max core file size\s+0\s+0\s/m);
        call.kill("SIGTERM");
        const ended = await call.ended;
        await rm(path.join(the.dir, "hold"), { force: true });

        const done = ended.lines.filter((line) => line.event === "flash-done");
        assert.equal(done.length, 1, ended.stderr);
        assert.equal(done[0].payload.success, false);
        assert.match(done[0].payload.message, INTERRUPTED[phase]);
        assert.equal(ended.code, 1);
        const ledger = readFileSync(path.join(the.home, LEDGER), "utf8").trim().split("\n").map(JSON.parse);
        assert.equal(ledger.length, 1);
        assert.equal(ledger[0].result, "failed");
        assert.equal(ledger[0].message, done[0].payload.message);
        await noWriterWithin(the.stick.device, 1000);
        assertNothingLeft(the);
      });

      test("SIGKILL stops its writer with it, and the next start sweeps what it left", async () => {
        writeFileSync(path.join(the.dir, "opens"), "0");
        PHASES[phase].arrange(the);
        const call = startCall("flash_image", the.request, { binary: the.binary, env: the.env });
        await PHASES[phase].reached(call, the);
        call.kill("SIGKILL");
        await call.ended;
        await noWriterWithin(the.stick.device, 1000);
        await rm(path.join(the.dir, "hold"), { force: true });

        const next = await startCall("catalog", {}, { binary: the.binary, env: the.env }).ended;
        assert.equal(next.code, 0, next.stderr);
        assertNothingLeft(the);
      });
    });
  }
});
