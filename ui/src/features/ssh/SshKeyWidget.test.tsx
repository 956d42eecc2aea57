import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { SshKeyPair } from "../../bridge/types";
import { installFakeBridge } from "../../test/fakeBridge";
import { callsOf, settle } from "../../test/renderScreen";
import { SshKeyWidget } from "./SshKeyWidget";

type Answers = Parameters<typeof installFakeBridge>[0];

// Public line and fingerprint as in keyFingerprint.test.ts (ssh-keygen made them).
const LINE_A = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKNLUS2uli6uvFwS9dp9DG4RQ+baKVGxizsrb+0G2IJz brenlowe-test";
const FINGERPRINT_A = "SHA256:2deJTQODCAWd9LIsMe7D1seqjyxakYWB4s1qRheFPIs";
const LINE_B = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEQB9MhyH1Q5j1gbhsvyzDMk7Ix3aWqnw59gd6Rc6cj6 second";
const PRIVATE = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n-----END OPENSSH PRIVATE KEY-----\n";

const pairOf = (line: string): SshKeyPair => ({
  public_key: line,
  private_key: PRIVATE,
  fingerprint: "",
  comment: line.split(" ")[2],
});
const PAIR_A = pairOf(LINE_A);
const PAIR_B = pairOf(LINE_B);

interface HostState {
  publicKey: string;
  pair: SshKeyPair | null;
  own: boolean;
  keyName: string;
  confirmed: boolean;
}

const START: HostState = { publicKey: "", pair: null, own: false, keyName: "kiln-legion5", confirmed: false };

// What the host holds after the last render.
let host: HostState = START;

// A host like the settings panel: it keeps what the widget reports and feeds it back.
function Host({
  start,
  hostname = "legion5",
  hasSavedKey = false,
  remember = false,
  defaultReveal,
  locked,
}: {
  start: HostState;
  hostname?: string;
  hasSavedKey?: boolean;
  remember?: boolean;
  defaultReveal?: boolean;
  locked?: boolean;
}) {
  const [state, setState] = useState(start);
  host = state;
  const set = (change: Partial<HostState>) => setState((old) => ({ ...old, ...change }));
  return (
    <SshKeyWidget
      hostname={hostname}
      publicKey={state.publicKey}
      onPublicKey={(publicKey) => set({ publicKey })}
      pair={state.pair}
      onPair={(pair) => set({ pair })}
      hasSavedKey={hasSavedKey}
      own={state.own}
      onOwnChange={(own) => set({ own })}
      keyName={state.keyName}
      onKeyName={(keyName) => set({ keyName })}
      confirmed={state.confirmed}
      onConfirmed={(confirmed) => set({ confirmed })}
      remember={remember}
      defaultReveal={defaultReveal}
      locked={locked}
    />
  );
}

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

// Each ssh_generate answers with the next pair of the list.
function generating(...pairs: SshKeyPair[]): Answers {
  return { ssh_generate: () => pairs.shift() ?? Promise.reject("no more keys") };
}

async function show(props: Parameters<typeof Host>[0], answers: Answers = {}) {
  const fake = installFakeBridge({ ssh_key_name_default: () => "brenlowe-legion5", ...answers });
  const user = userEvent.setup();
  const view = render(
    <StrictMode>
      <Host {...props} />
    </StrictMode>,
  );
  await settle();
  return { fake, user, ...view };
}

const publicKeyBox = () => screen.getByRole("group", { name: "Public key (goes on the stick)" });

afterEach(() => {
  vi.useRealTimers();
  host = START;
});

describe("SshKeyWidget first display", () => {
  it("without a key name, names the key once before generating it, so the name shown is the key's comment", async () => {
    let drawn = 0;
    // Each default is random, as the back end's is; the comment is the cleaned name.
    const { fake } = await show(
      { start: { ...START, keyName: "" } },
      {
        ssh_key_name_default: () => `brenlowe-legion5-${["wsje", "hrcu"][drawn++]}`,
        ssh_generate: ({ keyName }) => ({ ...PAIR_A, comment: keyName }),
      },
    );
    expect(callsOf(fake, "ssh_key_name_default")).toHaveLength(1);
    expect(callsOf(fake, "ssh_generate").map((call) => call.args)).toEqual([
      { hostname: "legion5", keyName: "brenlowe-legion5-wsje" },
    ]);
    expect(host.keyName).toBe("brenlowe-legion5-wsje");
    expect(host.pair?.comment).toBe(host.keyName);
    expect(screen.getByRole("textbox", { name: "Key name" })).toHaveValue("brenlowe-legion5-wsje");
  });

  it("shows the name the back end gave the key as its comment", async () => {
    await show({ start: { ...START, keyName: "My Lab Key!" } }, { ssh_generate: () => ({ ...PAIR_A, comment: "my-lab-key" }) });
    expect(host.keyName).toBe("my-lab-key");
  });

  it("generates one key without a click when there is no key at all", async () => {
    const { fake, rerender } = await show({ start: START, hostname: "" }, generating(PAIR_A, PAIR_B));
    expect(callsOf(fake, "ssh_generate")).toEqual([
      { cmd: "ssh_generate", args: { hostname: "brenlowe", keyName: "kiln-legion5" } },
    ]);
    expect(host).toMatchObject({ pair: PAIR_A, publicKey: LINE_A, confirmed: false });
    expect(publicKeyBox()).toHaveTextContent(LINE_A);
    expect(await screen.findByText(`Fingerprint ${FINGERPRINT_A}`)).toBeInTheDocument();

    rerender(
      <StrictMode>
        <Host start={START} remember />
      </StrictMode>,
    );
    await settle();
    expect(callsOf(fake, "ssh_generate")).toHaveLength(1);
  });

  it.each([
    ["a key saved in the Keychain", { start: { ...START, publicKey: LINE_A }, hasSavedKey: true }],
    ["own-key mode", { start: { ...START, own: true } }],
    ["a pair already held", { start: { ...START, pair: PAIR_A, publicKey: LINE_A } }],
  ])("generates nothing with %s", async (_, props) => {
    const { fake } = await show(props, generating(PAIR_B));
    expect(callsOf(fake, "ssh_generate")).toEqual([]);
  });

  it("shows the saved-key chip and the reveal button for a Keychain key", async () => {
    await show({ start: { ...START, publicKey: LINE_A }, hasSavedKey: true, remember: true });
    expect(screen.getByText("Private key saved in your Keychain")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reveal private key" })).toBeInTheDocument();
    expect(screen.queryByLabelText("Private key")).toBeNull();
    expect(screen.getByText(/anywhere else \(it is kept in your Keychain because you chose Remember\)\.$/)).toBeInTheDocument();
  });

  it("shows the generator's error and no key, and offers to try again", async () => {
    let attempts = 0;
    await show(
      { start: START },
      { ssh_generate: () => (++attempts === 1 ? Promise.reject("ssh-keygen is missing") : PAIR_A) },
    );
    expect(screen.getByRole("alert")).toHaveTextContent("ssh-keygen is missing");
    expect(screen.queryByRole("group", { name: "Public key (goes on the stick)" })).toBeNull();
    expect(host.pair).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Generate a key" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(host.pair).toEqual(PAIR_A);
  });
});

describe("SshKeyWidget private key", () => {
  it("reveals a saved key from the Keychain as a pair with the shown fingerprint", async () => {
    const start = { ...START, publicKey: LINE_A };
    const { user, fake } = await show({ start, hasSavedKey: true }, { ssh_keychain_load: () => PRIVATE });
    await screen.findByText(`Fingerprint ${FINGERPRINT_A}`);
    await user.click(screen.getByRole("button", { name: "Reveal private key" }));
    expect(callsOf(fake, "ssh_keychain_load")).toHaveLength(1);
    expect(host.pair).toEqual({ public_key: LINE_A, private_key: PRIVATE, fingerprint: FINGERPRINT_A, comment: "kiln-legion5" });
    expect(screen.getByLabelText("Private key").textContent).toBe(PRIVATE);
    expect(screen.getByLabelText("Private key")).toHaveClass("select-text");
    expect(screen.queryByText("Private key saved in your Keychain")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Hide private key" }));
    expect(screen.queryByLabelText("Private key")).toBeNull();
  });

  it.each([
    ["no key", () => null],
    ["a refusal", () => Promise.reject("User canceled the operation.")],
  ])("says the saved key could not be read when the Keychain gives %s", async (_, answer) => {
    const start = { ...START, publicKey: LINE_A };
    const { user } = await show({ start, hasSavedKey: true }, { ssh_keychain_load: answer });
    await user.click(screen.getByRole("button", { name: "Reveal private key" }));
    expect(screen.getByRole("alert")).toHaveTextContent("The saved key could not be read from the Keychain.");
    expect(host.pair).toBeNull();
    expect(screen.queryByLabelText("Private key")).toBeNull();
  });

  it("shows a held private key at once with defaultReveal", async () => {
    await show({ start: { ...START, pair: PAIR_A }, defaultReveal: true });
    expect(screen.getByLabelText("Private key").textContent).toBe(PRIVATE);
    expect(screen.getByRole("button", { name: "Hide private key" })).toBeInTheDocument();
  });

  it("copies both keys and shows the copied and refused forms for 1600 ms", async () => {
    vi.useFakeTimers();
    installFakeBridge({});
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Host start={{ ...START, pair: PAIR_A }} defaultReveal />);
    await settle();
    const write = vi.spyOn(navigator.clipboard, "writeText");

    await user.click(screen.getByRole("button", { name: "Copy private key" }));
    await settle();
    expect(write).toHaveBeenLastCalledWith(PRIVATE);
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1590));
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByRole("button", { name: "Copy private key" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(write).toHaveBeenLastCalledWith(LINE_A);
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1600));

    write.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
    await user.click(screen.getByRole("button", { name: "Copy private key" }));
    await settle();
    expect(screen.getByRole("button", { name: "Copy failed: select the text" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(screen.getByRole("button", { name: "Copy private key" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copy private key" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Copied" })).toBeNull();
  });

  it("binds the saved tick to the host", async () => {
    const { user } = await show({ start: { ...START, pair: PAIR_A } });
    await user.click(screen.getByRole("checkbox", { name: "I saved my private key" }));
    expect(host.confirmed).toBe(true);
    expect(screen.getByRole("checkbox", { name: "I saved my private key" })).toBeChecked();
  });
});

describe("SshKeyWidget regenerate", () => {
  it("asks first; Keep leaves the key and Replace makes a new one and clears the tick", async () => {
    const { user, fake } = await show({ start: { ...START, pair: PAIR_A, confirmed: true } }, generating(PAIR_B));
    const question = "Replace this key? Machines installed with it keep working with the old private key only.";

    await user.click(screen.getByRole("button", { name: "Regenerate" }));
    expect(screen.getByText(question)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Keep" }));
    expect(screen.queryByText(question)).toBeNull();
    expect(callsOf(fake, "ssh_generate")).toEqual([]);
    expect(host).toMatchObject({ pair: PAIR_A, confirmed: true });

    await user.click(screen.getByRole("button", { name: "Regenerate" }));
    await user.click(screen.getByRole("button", { name: "Replace" }));
    expect(callsOf(fake, "ssh_generate")).toHaveLength(1);
    expect(host).toMatchObject({ pair: PAIR_B, publicKey: LINE_B, confirmed: false });
    expect(publicKeyBox()).toHaveTextContent(LINE_B);
    expect(screen.getByRole("checkbox", { name: "I saved my private key" })).not.toBeChecked();
    expect(screen.getByRole("button", { name: "Regenerate" })).toBeInTheDocument();
  });

  it("shows the spinner while generating", async () => {
    const answer = deferred<SshKeyPair>();
    const { user } = await show({ start: { ...START, pair: PAIR_A } }, { ssh_generate: () => answer.promise });
    await user.click(screen.getByRole("button", { name: "Regenerate" }));
    await user.click(screen.getByRole("button", { name: "Replace" }));
    expect(screen.getByRole("status")).toHaveTextContent("Generating an ed25519 key…");
    expect(screen.queryByRole("group", { name: "Public key (goes on the stick)" })).toBeNull();
    await act(async () => answer.resolve(PAIR_B));
    expect(screen.queryByRole("status")).toBeNull();
    expect(publicKeyBox()).toHaveTextContent(LINE_B);
  });
});

describe("SshKeyWidget own key", () => {
  it("switches to an empty own-key box without generating, and back with a new key", async () => {
    const { user, fake } = await show({ start: { ...START, pair: PAIR_A, publicKey: LINE_A, confirmed: true } }, generating(PAIR_B));
    await user.click(screen.getByRole("button", { name: "Use my own public key" }));
    expect(host).toMatchObject({ own: true, pair: null, publicKey: "", confirmed: false });
    const box = screen.getByRole("textbox", { name: "Your public key" });
    expect(box).toHaveValue("");
    expect(box).toHaveAttribute("placeholder", "Your public key (ssh-ed25519 AAAA…). Never paste a private key.");
    expect(screen.queryByLabelText("Key name")).toBeNull();

    await user.type(box, ` ${LINE_A} `);
    expect(host.publicKey).toBe(LINE_A);
    expect(box).toHaveValue(` ${LINE_A} `);
    expect(callsOf(fake, "ssh_generate")).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Generate a key for me instead" }));
    expect(callsOf(fake, "ssh_generate")).toHaveLength(1);
    expect(host).toMatchObject({ own: false, pair: PAIR_B, publicKey: LINE_B });
    expect(publicKeyBox()).toHaveTextContent(LINE_B);
  });

  it("refuses a pasted private key: nothing reaches the host and the box is emptied", async () => {
    const { user } = await show({ start: { ...START, own: true, publicKey: LINE_A } });
    const box = screen.getByRole("textbox", { name: "Your public key" });
    await user.clear(box);
    await user.click(box);
    await user.paste(PRIVATE);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "That is a private key. Paste the public key (one line starting ssh-ed25519 …); never share the private one.",
    );
    expect(host.publicKey).toBe("");
    expect(box).toHaveValue("");

    await user.paste(LINE_B);
    expect(host.publicKey).toBe(LINE_B);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("SshKeyWidget key name", () => {
  it("fills an empty name from the back end and cleans the typed one on leaving the field", async () => {
    const { user, fake } = await show(
      { start: { ...START, pair: PAIR_A, publicKey: LINE_A, keyName: "" } },
      { ssh_key_name_clean: ({ name }) => String(name).toLowerCase().replace(/\s+/g, "-") },
    );
    expect(callsOf(fake, "ssh_key_name_default")[0].args).toEqual({ hostname: "legion5" });
    const input = screen.getByRole("textbox", { name: "Key name" });
    expect(input).toHaveValue("brenlowe-legion5");

    await user.clear(input);
    await settle();
    expect(input).toHaveValue("brenlowe-legion5");
    await user.tripleClick(input);
    await user.keyboard("My Key");
    await user.tab();
    expect(callsOf(fake, "ssh_key_name_clean").at(-1)?.args).toEqual({ name: "My Key", hostname: "legion5" });
    expect(input).toHaveValue("my-key");
    // The key on the stick carries its new name; the key itself is the same.
    const renamed = LINE_A.replace("brenlowe-test", "my-key");
    expect(host).toMatchObject({ publicKey: renamed, pair: { ...PAIR_A, public_key: renamed, comment: "my-key" } });
    expect(publicKeyBox()).toHaveTextContent(renamed);
    expect(await screen.findByText(`Fingerprint ${FINGERPRINT_A}`)).toBeInTheDocument();
  });

  it("drops a default that arrives after the name was typed", async () => {
    const answer = deferred<string>();
    const { user } = await show(
      { start: { ...START, pair: PAIR_A, keyName: "" } },
      { ssh_key_name_default: () => answer.promise, ssh_key_name_clean: ({ name }) => name },
    );
    await user.type(screen.getByRole("textbox", { name: "Key name" }), "mine");
    await act(async () => answer.resolve("brenlowe-legion5"));
    expect(host.keyName).toBe("mine");
    expect(screen.getByRole("textbox", { name: "Key name" })).toHaveValue("mine");
  });

  it("ignores failures of the name commands", async () => {
    const { user } = await show(
      { start: { ...START, pair: PAIR_A, keyName: "" } },
      { ssh_key_name_default: () => Promise.reject("no"), ssh_key_name_clean: () => Promise.reject("no") },
    );
    const input = screen.getByRole("textbox", { name: "Key name" });
    await user.type(input, "mine");
    await user.tab();
    expect(input).toHaveValue("mine");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("SshKeyWidget keyboard", () => {
  it("opens on Copy private key when shown to copy the key, and reaches every control with Tab in reading order", async () => {
    const { user } = await show({ start: { ...START, pair: PAIR_A }, defaultReveal: true });
    expect(screen.getByRole("button", { name: "Copy private key" })).toHaveFocus();
    (document.activeElement as HTMLElement).blur();
    const expected = [
      screen.getByRole("textbox", { name: "Key name" }),
      screen.getByRole("button", { name: "Copy" }),
      screen.getByRole("button", { name: "Hide private key" }),
      screen.getByRole("button", { name: "Copy private key" }),
      screen.getByLabelText("Private key"),
      screen.getByRole("checkbox", { name: "I saved my private key" }),
      screen.getByRole("button", { name: "Regenerate" }),
      screen.getByRole("button", { name: "Use my own public key" }),
    ];
    const reached: (Element | null)[] = [];
    for (let step = 0; step < expected.length; step++) {
      await user.tab();
      reached.push(document.activeElement);
    }
    expect(reached).toEqual(expected);
  });
});

describe("SshKeyWidget while a flash writes the key", () => {
  it("keeps everything that changes the key still, and lets the private key be read and copied", async () => {
    const { user } = await show({ start: { ...START, pair: PAIR_A, publicKey: LINE_A }, locked: true });
    expect(screen.getByText(/This key is being written to the stick/)).toBeInTheDocument();
    for (const control of [
      screen.getByRole("textbox", { name: "Key name" }),
      screen.getByRole("checkbox", { name: "I saved my private key" }),
      screen.getByRole("button", { name: "Regenerate" }),
      screen.getByRole("button", { name: "Use my own public key" }),
    ]) {
      expect(control).toBeDisabled();
    }
    await user.click(screen.getByRole("button", { name: "Reveal private key" }));
    expect(screen.getByLabelText("Private key").textContent).toBe(PRIVATE);
    expect(screen.getByRole("button", { name: "Copy private key" })).toBeEnabled();
    expect(host).toMatchObject({ pair: PAIR_A, publicKey: LINE_A, own: false, confirmed: false });
  });

  it.each([
    ["no key yet", { ...START }],
    ["no key name yet", { ...START, pair: PAIR_A, keyName: "" }],
  ])("neither generates nor names anything with %s", async (_, start) => {
    const { fake } = await show({ start, locked: true }, generating(PAIR_B));
    expect(callsOf(fake, "ssh_generate")).toEqual([]);
    expect(callsOf(fake, "ssh_key_name_default")).toEqual([]);
  });

  it("keeps the user's own key as typed", async () => {
    await show({ start: { ...START, own: true, publicKey: LINE_A }, locked: true });
    expect(screen.getByRole("textbox", { name: "Your public key" })).toHaveAttribute("readonly");
    expect(screen.getByRole("button", { name: "Generate a key for me instead" })).toBeDisabled();
  });
});
