// The install settings from the real window: saved with Remember (secrets in
// the keyring, never in the settings file), flashed to a loop stick as the
// config partition, and removed from the stick again. The program talks to a
// private Secret Service started for this file only.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { invoke, launch, recordEvents, recordedEvents } from "./app.mjs";
import { startKeyring } from "./keyring.mjs";
import { configPartitionLba, LEGION_NAME, prepareLegionMachine, settingsOnStick } from "./legion.mjs";
import { needsRoot, stickBytes } from "./machine.mjs";
import { clickButton, focused, typeInto, waitUntil } from "./screen.mjs";
import { KEYS } from "./webdriver.mjs";

const DIALOG = '[role="dialog"]';
const PASSPHRASE = "kiln disk passphrase 4812";
const ADMIN_PASSWORD = "kiln admin secret 9953";
const STICK_BYTES = 96 * 1024 * 1024;


describe("install settings through the window", { skip: needsRoot }, () => {
  let keyring;
  let machine;
  let app;
  before(async () => {
    keyring = await startKeyring();
    machine = await prepareLegionMachine();
    app = await launch({ home: machine.home, env: { ...machine.env, ...keyring.env } });
    await recordEvents(app.session, ["flash-done"]);
    await clickButton(app.session, LEGION_NAME);
    await clickButton(app.session, machine.device);
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
    await keyring?.stop();
  });

  test("the panel keeps Tab inside and closes on Escape", async () => {
    const { session } = app;
    await clickButton(session, "Settings", { within: '[aria-label="Install"]' });
    await waitUntil(session, `return document.querySelector('${DIALOG}') !== null;`, [], { what: "the panel" });
    const stops = await session.execute(
      `return document.querySelector('${DIALOG}').querySelectorAll('button:not([disabled]), input:not([disabled]), select').length;`,
    );
    // Once round the panel and a little more: focus never leaves it.
    for (let i = 0; i < stops + 3; i++) {
      await session.press(KEYS.tab);
      const where = await focused(session);
      assert.ok(where.inDialog, `Tab ${i + 1} left the panel for "${where.text}"`);
    }
    await session.press(KEYS.escape);
    await waitUntil(session, `return document.querySelector('${DIALOG}') === null;`, [], { what: "the panel closed" });
    assert.equal((await focused(session)).text, "Settings", "the focus goes back to the Settings link");
  });

  test("Remember keeps the secrets in the keyring only; the flash writes them; Remove secrets wipes them", async () => {
    const { session } = app;
    await clickButton(session, "Settings", { within: '[aria-label="Install"]' });
    await clickButton(session, "Unattended", { within: DIALOG });
    await typeInto(session, "Disk passphrase", PASSPHRASE);
    await typeInto(session, "Disk passphrase (confirm)", PASSPHRASE);
    await typeInto(session, "Admin username", "ada");
    await typeInto(session, "Admin password", ADMIN_PASSWORD);
    await typeInto(session, "Admin password (confirm)", ADMIN_PASSWORD);
    await typeInto(session, "Hostname", "lab-7");
    const remember = await session.execute(
      `return [...document.querySelectorAll('${DIALOG} label')].find((label) => label.textContent.includes("Remember these settings")).querySelector("input");`,
    );
    await session.click(Object.values(remember)[0]);
    await clickButton(session, "Save", { within: DIALOG });
    await waitUntil(session, `return document.querySelector('${DIALOG}') === null;`, [], { what: "the panel closed by Save" });

    const file = path.join(machine.home, "Library/Application Support/network.marrowick.kilnpress/settings.json");
    const stored = readFileSync(file, "utf8");
    const prefs = JSON.parse(stored);
    assert.equal(prefs.admin_username, "ada");
    assert.equal(prefs.hostname, "lab-7");
    assert.equal(prefs.mode, "unattended");
    for (const secret of [PASSPHRASE, ADMIN_PASSWORD]) assert.ok(!stored.includes(secret), `the settings file holds "${secret}"`);

    const view = await invoke(session, "get_settings");
    assert.equal(view.error, undefined, view.error);
    assert.equal(view.ok.has_luks, true);
    assert.equal(view.ok.has_admin_password, true);
    assert.equal(view.ok.has_wifi_psk, false);

    // With Remember on, the page holds no secrets: the flash takes them from the keyring.
    await clickButton(session, "Flash SD / USB");
    await clickButton(session, "Erase & Flash");
    const banner = await waitUntil(session, `return document.querySelector('footer [role="status"]')?.innerText ?? null;`, [], {
      timeoutMs: 120_000,
      what: "the done banner",
    });
    const [done] = (await recordedEvents(session)).filter((entry) => entry.event === "flash-done");
    assert.equal(done.payload.success, true, done.payload.message);
    const summary =
      `Install settings written and read back from the stick: Unattended · admin “ada” · host lab-7 · no Wi-Fi · ` +
      `SSH off · ${view.ok.prefs.timezone} · disk passphrase set.`;
    assert.ok(banner.includes(summary), banner);

    const first = configPartitionLba(machine);
    assert.ok(first, "the stick has a config partition");
    const document = JSON.parse(settingsOnStick(machine, first) ?? "null");
    assert.equal(document?.luks_passphrase, PASSPHRASE);
    assert.equal(document?.admin?.username, "ada");
    assert.ok(!JSON.stringify(document).includes(ADMIN_PASSWORD), "the admin password goes only as a hash");
    const partitions = [2048 * 512, 7168 * 512];
    assert.ok(
      stickBytes(machine, partitions[1]).subarray(...partitions).equals(machine.installer.subarray(...partitions)),
      "the installer's partitions are on the stick",
    );

    await clickButton(session, "Settings", { within: '[aria-label="Install"]' });
    // The saved secrets show as saved, not as empty inputs; this is Linux, where they are in the keyring.
    await waitUntil(session, `return document.querySelector('${DIALOG} [role="group"][aria-label="Disk passphrase: Saved in keyring"]');`, [], {
      what: "the saved disk passphrase",
    });
    await clickButton(session, `Remove secrets from ${machine.device}`, { within: DIALOG });
    const result = await waitUntil(
      session,
      `return [...document.querySelectorAll('${DIALOG} [role="status"]')].map((status) => status.innerText.trim()).find(Boolean) ?? null;`,
      [],
      { timeoutMs: 60_000, what: "the scrub result" },
    );
    assert.equal(result, "Install settings removed from the stick.");
    assert.equal(settingsOnStick(machine, first), null, "the settings file is gone from the stick");
    assert.equal(stickBytes(machine, STICK_BYTES).indexOf(PASSPHRASE), -1, "the passphrase is nowhere on the stick");
  });
});
