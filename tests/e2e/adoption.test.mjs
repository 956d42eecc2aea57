// A Pi 5 card flashed through the real window and its adoption followed: the
// burn registered with the adoption service, the card written and given its
// seed, and the page's call-home panel following the service's answers.
// Set KILN_E2E_SCREENSHOTS to a folder to keep pictures of the panel.

import assert from "node:assert/strict";
import { readdirSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launch, recordEvents, recordedEvents, waitForEvent } from "./app.mjs";
import { needsRoot, prepareMachine } from "./machine.mjs";
import { CREDENTIALS, PI5, addPi5Image, bootPartitionFile, privateOp, serveAdoption } from "./pi.mjs";
import { startFlash, waitUntil } from "./screen.mjs";

// Separators inside the first eight letters and digits, so the host name
// differs from the id's first eight characters.
const ENROLLMENT = { enrollment_id: "ab-12-CD-34ef-5678-90ab", enrollment_token: "device-secret-e2e" };
const ADOPTION_TOKEN = CREDENTIALS["op://GANTRY/tovrin-adoption-api-kiln-token/credential"];
const TAILNET_KEY = CREDENTIALS["op://GANTRY/tovrin-appliance-tailnet-preauthkey/credential"];
const WAITING = "Waiting for the wired Pi to report in; Kiln checks securely every 5 seconds.";
const ONLINE = "Online · tailnet and fleet SSH access confirmed by the device.";

const answers = (stage) => ({
  burns: { status: 201, body: JSON.stringify(ENROLLMENT) },
  status: { status: 200, body: JSON.stringify({ stage, detail: "e2e" }) },
});

// The adoption panel as shown, once its steps include the label given as argument.
const PANEL_REACHING = `const panel = document.querySelector('section[aria-labelledby="adoption-heading"]');
  const seen = panel && {
    heading: panel.querySelector("h2").innerText,
    id: panel.querySelector("code").innerText,
    steps: [...panel.querySelectorAll("li")].map((item) => item.getAttribute("aria-label")),
    lines: [...panel.querySelectorAll("p")].map((line) => line.innerText),
  };
  return seen?.steps.includes(arguments[0]) ? seen : null;`;

const steps = (reached) =>
  ["Card ready", "Booted", "Ethernet", "Tailnet", "SSH", "Online"].map(
    (label, index) => `${label}: ${index < reached ? "reached" : "not yet"}`,
  );

const isHeaderFile = (name) => name.startsWith("brenlowe-adoption-");

describe("a Pi 5 card flashed and its adoption followed", { skip: needsRoot }, () => {
  let dir;
  let machine;
  let service;
  let app;
  let launched;
  let pi;
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), "kiln-e2e-pi-"));
    machine = await prepareMachine({ imageMiB: 1, stickMiB: 64 });
    pi = addPi5Image(machine.cache, path.join(dir, "image"));
    service = await serveAdoption(path.join(dir, "adoption"));
    service.answer(answers("network"));
    launched = {
      binary: privateOp(path.join(dir, "op"), machine.home),
      env: {
        ...machine.env,
        // A write of several progress polls, so a speed is measured (it needs samples 2 s apart).
        KILNPRESS_TEST_LOOP_WRITE_RATE: "6000000",
        KILNPRESS_ADOPTION_BASE_URL: service.baseUrl,
        TMPDIR: service.watch,
      },
    };
    app = await launch({ home: machine.home, ...launched });
    await recordEvents(app.session, ["write-speed", "flash-done", "adoption-started"]);
  });
  after(async () => {
    await app?.close();
    service?.stop();
    await machine?.cleanup();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("registers the burn, writes and personalises the card, and reports the enrollment", async () => {
    const { session } = app;
    await startFlash(session, { imageName: PI5.name, device: machine.device });
    const banner = await waitUntil(session, `return document.querySelector('[role="status"]')?.innerText ?? null;`, [], {
      timeoutMs: 120_000,
      what: "the done banner",
    });

    const events = await waitForEvent(session, "adoption-started", 5_000);
    const done = events.filter((entry) => entry.event === "flash-done");
    assert.equal(done.length, 1);
    assert.equal(done[0].payload.success, true, done[0].payload.message);
    const speeds = events.filter((entry) => entry.event === "write-speed").map((entry) => entry.payload);
    assert.ok(speeds.length > 0, "a write speed was measured");
    const last = speeds.at(-1);
    assert.equal(
      done[0].payload.message,
      "Flash complete — read-back verified; wired Pi 5 is enrolled for tailnet, SSH, and call-home." +
        ` ${last.label}: ${last.mbps.toFixed(1)} MB/s sustained write.`,
    );
    // The card is a loop device listed as a USB stick here, and the banner says so.
    const forStick = done[0].payload.message.replace(`${last.label}:`, `${last.label.replace(/card$/, "stick")}:`);
    assert.equal(banner.trim(), `Done — safe to remove the USB. ${forStick}`);
    const started = events.filter((entry) => entry.event === "adoption-started");
    assert.deepEqual(
      started.map((entry) => entry.payload),
      [{ enrollment_id: ENROLLMENT.enrollment_id }],
    );
    // The card was personalised before the page heard it was done.
    assert.ok(events.indexOf(started[0]) < events.indexOf(done[0]), JSON.stringify(events.map((e) => e.event)));

    // One registration, with the bearer token from 1Password and the release's facts.
    const posts = service.requests().filter((request) => request.method === "POST");
    assert.equal(posts.length, 1, JSON.stringify(posts));
    const [post] = posts;
    assert.equal(post.path, "/api/tovrin/burns");
    assert.equal(post.authorization, `Bearer ${ADOPTION_TOKEN}`);
    assert.equal(post.content_type, "application/json");
    const body = JSON.parse(post.body);
    assert.deepEqual(Object.keys(body), ["image_id", "image_sha256", "image_version"]);
    assert.deepEqual(body, { image_id: PI5.id, image_sha256: pi.sha256, image_version: PI5.version });
    assert.equal(post.header_files.length, 1, "the request's own header file, and no other");
    assert.match(post.header_files[0].name, /^brenlowe-adoption-\d+-\d+\.headers$/);

    // The seed, byte for byte, beside what the image already had on its boot partition.
    const seed = bootPartitionFile(machine.stick, "tovrin-provision.json").toString("utf8");
    const server = JSON.parse(seed).tailnet_login_server;
    assert.match(server ?? "", /^https:\/\/[^/]+$/, "the tailnet server is an HTTPS URL without a path");
    const expected = {
      version: "2",
      network_profile: "ethernet-only",
      tailnet_login_server: server,
      tailnet_auth_key: TAILNET_KEY,
      tailnet_hostname: "tovrin-pell-ab12CD34",
      adoption_url: `${service.baseUrl}/adopt`,
      enrollment_id: ENROLLMENT.enrollment_id,
      enrollment_token: ENROLLMENT.enrollment_token,
    };
    assert.equal(seed, JSON.stringify(expected, null, 2));
    assert.equal(bootPartitionFile(machine.stick, "config.txt").toString("utf8"), "arm_64bit=1\n");
  });

  test("the call-home panel follows the service's stage, and the id is kept for the next start", async () => {
    const { session } = app;
    // The window as it stands, then (when the panel is out of view) scrolled to the panel.
    const shoot = async (name) => {
      const folder = process.env.KILN_E2E_SCREENSHOTS;
      if (!folder) return;
      await new Promise((resolve) => setTimeout(resolve, 400));
      writeFileSync(path.join(folder, `${name}.png`), await session.screenshot());
      const scrolled = await session.execute(`const panel = document.querySelector('section[aria-labelledby="adoption-heading"]');
        const { top, bottom } = panel.getBoundingClientRect();
        if (top >= 0 && bottom <= window.innerHeight) return false;
        panel.scrollIntoView({ block: "nearest" });
        return true;`);
      if (!scrolled) return;
      await new Promise((resolve) => setTimeout(resolve, 400));
      writeFileSync(path.join(folder, `${name}-scrolled.png`), await session.screenshot());
    };

    const network = await waitUntil(session, PANEL_REACHING, ["Ethernet: reached"], {
      timeoutMs: 15_000,
      what: "the panel at stage network",
    });
    assert.deepEqual(network, {
      heading: "First-boot call-home",
      id: ENROLLMENT.enrollment_id.slice(0, 8),
      steps: steps(3),
      lines: [WAITING],
    });
    await shoot("adoption-network");

    service.answer(answers("healthy"));
    // A poll every 5 seconds: the next one or the one after sees the change.
    const healthy = await waitUntil(session, PANEL_REACHING, ["Online: reached"], {
      timeoutMs: 15_000,
      what: "the panel at stage healthy",
    });
    assert.deepEqual(healthy.steps, steps(6));
    assert.deepEqual(healthy.lines, [ONLINE]);
    await shoot("adoption-healthy");

    const polls = service.requests().filter((request) => request.method === "GET");
    assert.ok(polls.length >= 2, JSON.stringify(polls));
    for (const poll of polls) {
      assert.equal(poll.path, `/api/tovrin/burns/${ENROLLMENT.enrollment_id}`);
      assert.equal(poll.authorization, `Bearer ${ADOPTION_TOKEN}`);
    }
    // Each request's header file is private while it lives and gone after it:
    // between two polls the folder holds none.
    for (const request of service.requests()) {
      for (const file of request.header_files) assert.equal(file.mode, 0o600, JSON.stringify(file));
    }
    const deadline = Date.now() + 5_000;
    let left = readdirSync(service.watch).filter(isHeaderFile);
    while (left.length > 0 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      left = readdirSync(service.watch).filter(isHeaderFile);
    }
    assert.deepEqual(left, [], "no request header file is left behind");

    assert.equal(
      await session.execute("return localStorage.getItem('brenlowe:last-enrollment-id');"),
      ENROLLMENT.enrollment_id,
    );
  });

  test("after a restart the panel is back and polls the service again", async () => {
    await app.close();
    const before = service.requests().filter((request) => request.method === "GET").length;
    service.answer(answers("tailnet"));
    app = await launch({ home: machine.home, binary: launched.binary, env: launched.env });
    const shown = await waitUntil(app.session, PANEL_REACHING, ["Tailnet: reached"], {
      timeoutMs: 15_000,
      what: "the panel back at stage tailnet",
    });
    assert.deepEqual(shown.steps, steps(4));
    assert.equal(shown.id, ENROLLMENT.enrollment_id.slice(0, 8));
    assert.ok(service.requests().filter((request) => request.method === "GET").length > before);
  });
});
