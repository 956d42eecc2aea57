// The Legion 5 installer from the keyboard alone in the real window: the
// image and the stick picked, the install settings filled in with SSH and
// Remember on, the private key copied and ticked before the flash, then the
// flash followed to its banner. The focus goes where the user's next step is,
// and what the banner says is true for this stick: the host the installer
// named the machine, the key that is on it, the key that is kept.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { invoke, launch, recordEvents, recordedEvents } from "./app.mjs";
import { startKeyring } from "./keyring.mjs";
import { configPartitionLba, LEGION_NAME, prepareLegionMachine, settingsOnStick } from "./legion.mjs";
import { needsRoot } from "./machine.mjs";
import { focused, tabTo, waitUntil } from "./screen.mjs";
import { KEYS } from "./webdriver.mjs";

const PASSPHRASE = "kiln disk passphrase 4812";
const ADMIN_PASSWORD = "kiln admin secret 9953";
const SETTINGS_FILE = "Library/Application Support/network.marrowick.kilnpress/settings.json";

describe("the Legion 5 flow by keyboard", { skip: needsRoot }, () => {
  let keyring;
  let machine;
  let app;
  before(async () => {
    keyring = await startKeyring();
    machine = await prepareLegionMachine();
    app = await launch({ home: machine.home, env: { ...machine.env, ...keyring.env } });
    await recordEvents(app.session, ["flash-done"]);
    await waitUntil(app.session, "return document.body.innerText.includes(arguments[0]);", [machine.device], {
      what: "the stick listed",
    });
  });
  after(async () => {
    await app?.close();
    await machine?.cleanup();
    await keyring?.stop();
  });

  const press = (...keys) => app.session.press(...keys);
  const focusIs = async (text, what) => assert.equal((await focused(app.session)).text, text, what);
  // Tabs to the input labelled `label` and types into it.
  const typeAt = async (label, text) => {
    await tabTo(app.session, label);
    await press(...text);
  };

  test("picks the installer and the stick, and fills in the install settings", async () => {
    const { session } = app;
    await tabTo(session, LEGION_NAME);
    await press(KEYS.space);
    await tabTo(session, machine.device);
    await press(KEYS.space);

    await tabTo(session, "Settings");
    await press(KEYS.enter);
    await waitUntil(session, 'return document.querySelector("[role=dialog]") !== null;', [], { what: "the settings panel" });
    await tabTo(session, "Unattended");
    await press(KEYS.space);
    await typeAt("Disk passphrase", PASSPHRASE);
    await typeAt("Disk passphrase (confirm)", PASSPHRASE);
    await typeAt("Admin username", "ada");
    await typeAt("Admin password", ADMIN_PASSWORD);
    await typeAt("Admin password (confirm)", ADMIN_PASSWORD);
    await tabTo(session, "Enable SSH");
    await press(KEYS.space);
    await waitUntil(session, 'return document.querySelector("[role=dialog]").innerText.includes("Public key (goes on the stick)");', [], {
      what: "a generated key",
    });
    await tabTo(session, "Remember these settings");
    await press(KEYS.space);
    await tabTo(session, "Save");
    await press(KEYS.enter);
    await waitUntil(session, 'return document.querySelector("[role=dialog]") === null;', [], { what: "the panel closed by Save" });
    await focusIs("Settings", "the focus comes back to the Settings link");
  });

  test("opens the key question on copying the key, and flashes once it is ticked", async () => {
    const { session } = app;
    await tabTo(session, "Flash SD / USB");
    await press(KEYS.enter);
    await waitUntil(session, 'return document.querySelector("[role=dialog]")?.innerText.includes("Erase and flash?") ?? false;', [], {
      what: "the confirm dialog",
    });
    await tabTo(session, "Reveal & copy");
    await press(KEYS.enter);
    await waitUntil(session, 'return document.activeElement?.textContent === "Copy private key";', [], {
      what: "the key-save dialog open on Copy private key",
    });
    await tabTo(session, "I saved my private key");
    await press(KEYS.space);
    await tabTo(session, "Erase & Flash");
    await press(KEYS.enter);
    await waitUntil(session, 'return /^(Preparing|Step)/.test(document.activeElement?.textContent ?? "");', [], {
      what: "the focus on the progress title",
    });
  });

  test("ends on the banner, which names the installer's host, and Burn another goes back to Flash", async () => {
    const { session } = app;
    const banner = await waitUntil(
      session,
      'const banner = document.querySelector("footer [role=status]"); return banner && document.activeElement === banner ? banner.innerText : null;',
      [],
      { timeoutMs: 120_000, what: "the focus on the done banner" },
    );
    const [done] = (await recordedEvents(session)).filter((entry) => entry.event === "flash-done");
    assert.equal(done.payload.success, true, done.payload.message);
    assert.match(banner, /host legion5 \(default\)/);
    assert.match(banner, /Log in with: ssh ada@legion5\.local/);
    assert.doesNotMatch(banner, /Reminder/, "the key was ticked as saved");

    // The key on the stick is the key the page shows and keeps, under the name it shows.
    const onStick = JSON.parse(settingsOnStick(machine, configPartitionLba(machine)) ?? "null");
    const kept = JSON.parse(readFileSync(path.join(machine.home, SETTINGS_FILE), "utf8"));
    const shown = await session.execute(
      `return [...document.querySelectorAll("main p[role=group]")].find((box) => box.getAttribute("aria-labelledby"))?.innerText.trim() ?? null;`,
    );
    assert.equal(onStick?.ssh?.authorized_key, shown);
    assert.equal(kept.ssh_authorized_key, shown);
    assert.ok(shown.endsWith(` ${kept.ssh_key_name}`), `the key's comment is its name ${kept.ssh_key_name}: ${shown}`);
    const privateKey = await invoke(session, "ssh_keychain_load");
    assert.match(privateKey.ok ?? "", /BEGIN OPENSSH PRIVATE KEY/);

    await tabTo(session, "Burn another");
    await press(KEYS.enter);
    await focusIs("Flash SD / USB", "the focus goes back to Flash");
  });
});
