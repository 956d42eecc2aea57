// Screenshots of the real window in its main states, from real flashes to
// loop devices: idle with an image and a stick picked (also at the smallest
// window, 420 × 560, and at 900 × 800), a stick too small for the image, the
// confirm dialog, writing, verifying, done, done on an SD card, error, the
// burn history; then the install settings of the Legion 5 installer: the
// panel in unattended mode, a generated SSH key, the Wi-Fi test's confirm box,
// the key-save dialog with the private key revealed. Each waits for a state
// the run surely reaches; all but min-size and wide are 460 × 680.
// Needs root. node tests/e2e/screenshots.mjs <folder>

import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launch } from "./app.mjs";
import { startKeyring } from "./keyring.mjs";
import { addLegionImage, LEGION_NAME } from "./legion.mjs";
import { attachStick, IMAGE_NAME, needsRoot, prepareMachine } from "./machine.mjs";
import { decodePng } from "./png.mjs";
import { clickButton, typeInto, waitUntil } from "./screen.mjs";
import { KEYS } from "./webdriver.mjs";

if (needsRoot) {
  console.error(`screenshots: ${needsRoot}`);
  process.exit(1);
}
const out = path.resolve(process.argv[2] ?? "screenshots");
mkdirSync(out, { recursive: true });

// Written at a real stick's pace, so the write lasts several progress polls.
const machine = await prepareMachine({ imageMiB: 96 });
addLegionImage(machine.home);
// Beside the stick: one too small for the image, and an SD card.
const tiny = await attachStick(mkdtempSync(path.join(tmpdir(), "kiln-shots-tiny-")), 8, { name: "tiny-stick.img" });
const card = await attachStick(mkdtempSync(path.join(tmpdir(), "kiln-shots-card-")), 112, { name: "sd-card.img" });
// The settings panel asks the Secret Service; a private one keeps the user's apart.
const keyring = await startKeyring();
const app = await launch({
  home: machine.home,
  env: {
    ...machine.env,
    KILNPRESS_TEST_LOOP_DRIVES: [machine.stick, tiny.stick, `${card.stick}=sd`].join(","),
    ...keyring.env,
    KILNPRESS_TEST_LOOP_WRITE_RATE: "20000000",
    // The read-back waits a moment before it opens the stick, so verify can be shot.
    KILNPRESS_TEST_BEFORE_OPEN: fileURLToPath(new URL("./hold-readback.mjs", import.meta.url)),
    KILN_E2E_OPEN_COUNT: path.join(machine.home, "open-count"),
  },
});
// Whether the progress bar speaks a value matching the pattern given as argument.
const PROGRESS_MATCHES =
  'return new RegExp(arguments[0]).test(document.querySelector("[role=progressbar]")?.getAttribute("aria-valuetext") ?? "");';
try {
  const { session } = app;
  const save = async (name) => {
    // Past the boxes' pop-in, and the last change painted.
    await new Promise((resolve) => setTimeout(resolve, 400));
    const shot = await session.screenshot();
    const file = path.join(out, `${name}.png`);
    writeFileSync(file, shot);
    const { width, height } = decodePng(shot);
    console.log(`${file} (${width} × ${height})`);
  };

  await clickButton(session, IMAGE_NAME);
  await clickButton(session, machine.device);
  await waitUntil(session, 'return document.querySelector("footer button")?.disabled === false;', [], {
    what: "the Flash button enabled",
  });
  await save("idle");

  // Marked before anything is confirmed, not picked.
  await session.execute(
    `[...document.querySelectorAll("main button")].find((button) => button.textContent.includes(arguments[0])).scrollIntoView({ block: "center" });`,
    [tiny.device],
  );
  await save("too-small-drive");
  await session.execute('document.querySelector("main").scrollTop = 0;');

  // The image and the stick both in sight at the window's smallest, the column capped when it is wide.
  for (const [name, width, height] of [["min-size", 420, 560], ["wide", 900, 800]]) {
    await session.setWindowSize(width, height);
    await waitUntil(session, "return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];", [width, height], {
      what: `the window at ${width} × ${height}`,
    });
    await save(name);
  }
  await session.setWindowSize(460, 680);
  await waitUntil(session, "return window.innerWidth === 460 && window.innerHeight === 680;", [], { what: "the window back at 460 × 680" });

  await clickButton(session, "Flash SD / USB");
  await waitUntil(session, 'return document.querySelector("[role=dialog]") !== null;', [], { what: "the confirm dialog" });
  await save("confirm");

  await clickButton(session, "Erase & Flash");
  await waitUntil(session, PROGRESS_MATCHES, ["^Writing [1-9]\\d* %"], { timeoutMs: 120_000, what: "a write percentage" });
  await save("flashing");

  await waitUntil(session, PROGRESS_MATCHES, ["^Verifying"], { timeoutMs: 120_000, what: "the verify step" });
  await save("verifying");

  await waitUntil(session, 'return document.querySelector("[role=status]") !== null;', [], {
    timeoutMs: 120_000,
    what: "the done banner",
  });
  await save("done");

  // The same image to the SD card: the banner names what to remove.
  await clickButton(session, "Burn another");
  await clickButton(session, card.device);
  await clickButton(session, "Flash SD / USB");
  await clickButton(session, "Erase & Flash");
  await waitUntil(session, 'return document.querySelector("footer [role=status]")?.innerText.includes("SD card") ?? false;', [], {
    timeoutMs: 120_000,
    what: "the done banner of the SD card",
  });
  await save("sd-done");

  // The image no longer matches the digest recorded for it, so the next flash
  // stops at its first check.
  writeFileSync(
    path.join(path.dirname(machine.image), "build-record-e2e.json"),
    JSON.stringify({ out_iso: path.basename(machine.image), out_sha256: "0".repeat(64), version: "0.3.2" }),
  );
  await clickButton(session, "Burn another");
  await clickButton(session, "Flash SD / USB");
  await clickButton(session, "Erase & Flash");
  await waitUntil(session, 'return document.querySelector("[role=alert]") !== null;', [], {
    timeoutMs: 120_000,
    what: "the error banner",
  });
  await save("error");

  // The ledger now holds the flash that passed and the one that stopped.
  await clickButton(session, "Try again");
  await clickButton(session, "History", { within: "header" });
  await waitUntil(session, 'return document.querySelectorAll("[role=dialog] li").length >= 2;', [], {
    what: "two records in History",
  });
  await save("history");
  await session.press(KEYS.escape);
  await waitUntil(session, 'return document.querySelector("[role=dialog]") === null;', [], { what: "History closed" });

  const DIALOG = '[role="dialog"]';
  // Brings a part of the open panel into the middle of its scrolling column.
  const showInPanel = (script, block = "center") =>
    session.execute(`const element = (() => { ${script} })(); element.scrollIntoView({ block: arguments[0] });`, [block]);
  await clickButton(session, "Change image");
  await clickButton(session, LEGION_NAME);
  await clickButton(session, "Settings", { within: '[aria-label="Install"]' });
  await clickButton(session, "Unattended", { within: DIALOG });
  await typeInto(session, "Disk passphrase", "correct horse battery");
  await typeInto(session, "Disk passphrase (confirm)", "correct horse battery");
  await typeInto(session, "Admin username", "ada");
  await typeInto(session, "Admin password", "a long admin password");
  await save("settings");

  const enableSsh = await session.execute(
    `return [...document.querySelectorAll('${DIALOG} label')].find((label) => label.textContent.includes("Enable SSH")).querySelector("input");`,
  );
  await session.click(Object.values(enableSsh)[0]);
  await waitUntil(session, `return document.querySelector('${DIALOG}').innerText.includes("Public key (goes on the stick)");`, [], {
    what: "a generated key",
  });
  await showInPanel(
    // The label's row, so that its Copy button is not cut at the top.
    `return [...document.querySelectorAll('${DIALOG} span')].find((span) => span.textContent.trim() === "Public key (goes on the stick)").parentElement;`,
    "start",
  );
  await save("ssh-key");

  await typeInto(session, "Network name", "Harbour Lab");
  await clickButton(session, "Test connection", { within: DIALOG });
  await waitUntil(session, `return document.querySelector('${DIALOG}').innerText.includes("Continue?");`, [], {
    what: "the Wi-Fi test's confirm box",
  });
  await showInPanel(
    `return [...document.querySelectorAll('${DIALOG} button')].find((button) => button.textContent.includes("Test connection"));`,
  );
  await save("wifi-test");

  // The last chance to keep the private key, revealed, before a flash.
  await clickButton(session, "Cancel", { within: DIALOG });
  await typeInto(session, "Admin password (confirm)", "a long admin password");
  await clickButton(session, "Save", { within: DIALOG });
  await waitUntil(session, `return document.querySelector('${DIALOG}') === null;`, [], { what: "the panel closed by Save" });
  await clickButton(session, "Flash SD / USB");
  await clickButton(session, "Reveal & copy", { within: DIALOG });
  await waitUntil(session, `return document.querySelector('${DIALOG}').innerText.includes("BEGIN OPENSSH PRIVATE KEY");`, [], {
    what: "the revealed private key",
  });
  await save("key-save");
  await clickButton(session, "Cancel", { within: DIALOG });
} finally {
  await app.close();
  await keyring.stop();
  await tiny.cleanup();
  await card.cleanup();
  await machine.cleanup();
}
