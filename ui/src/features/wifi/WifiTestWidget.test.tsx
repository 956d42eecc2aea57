import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { WifiTestResult } from "../../bridge/types";
import { installFakeBridge } from "../../test/fakeBridge";
import { callsOf, settle } from "../../test/renderScreen";
import { WifiTestWidget } from "./WifiTestWidget";

type Answers = Parameters<typeof installFakeBridge>[0];

const CONFIRM =
  "Testing joins “Home” from this Mac, which briefly drops its current Wi-Fi, then switches back (about 20 seconds at most). Continue?";

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const result = (change: Partial<WifiTestResult>): WifiTestResult => ({
  outcome: "success",
  message: "Joined “Home”.",
  previous: null,
  restored: null,
  ...change,
});

interface Props {
  ssid?: string;
  psk?: string;
  remember?: boolean;
  onSaveNow?: () => Promise<unknown>;
}

function widget({ ssid = "Home", psk = "hunter22", remember = false, onSaveNow = async () => null }: Props) {
  return (
    <StrictMode>
      <WifiTestWidget ssid={ssid} psk={psk} remember={remember} onSaveNow={onSaveNow} />
    </StrictMode>
  );
}

async function show(props: Props, answers: Answers) {
  const fake = installFakeBridge(answers);
  const user = userEvent.setup(vi.isFakeTimers() ? { advanceTimers: vi.advanceTimersByTime } : {});
  const view = render(widget(props));
  await settle();
  return { fake, user, ...view };
}

async function startTest(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole("button", { name: "Test connection" }));
  await user.click(screen.getByRole("button", { name: "Test" }));
  await settle();
}

const currentStep = () => screen.getByRole("listitem", { current: "step" });

afterEach(() => {
  vi.useRealTimers();
});

describe("WifiTestWidget before the test", () => {
  it("offers the test only with a network name", async () => {
    const { rerender } = await show({ ssid: "" }, {});
    expect(screen.getByRole("button", { name: "Test connection" })).toBeDisabled();
    rerender(widget({ ssid: "Home" }));
    expect(screen.getByRole("button", { name: "Test connection" })).toBeEnabled();
  });

  it("asks first; Cancel goes back without testing and Test sends the name and password", async () => {
    const { user, fake } = await show({ psk: "" }, { wifi_test: () => result({}) });
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    expect(screen.getByText(CONFIRM)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Test connection" })).toBeDisabled();

    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText(CONFIRM)).toBeNull();
    expect(screen.getByRole("button", { name: "Test connection" })).toBeEnabled();
    expect(callsOf(fake, "wifi_test")).toEqual([]);

    await startTest(user);
    // An empty password lets the back end use the one in the Keychain.
    expect(callsOf(fake, "wifi_test")).toEqual([{ cmd: "wifi_test", args: { ssid: "Home", psk: "" } }]);
  });
});

describe("WifiTestWidget while running", () => {
  it("follows the phase events through the three steps, and only while running", async () => {
    const answer = deferred<WifiTestResult>();
    const { user, fake } = await show({}, { wifi_test: () => answer.promise });
    act(() => fake.emit("wifi-test-phase", { phase: "connecting", ssid: "Elsewhere" }));
    await startTest(user);

    expect(screen.getByRole("status")).toHaveTextContent("Scanning for “Home”…");
    expect(screen.getByRole("progressbar", { name: "Scanning for “Home”…" })).toBeInTheDocument();
    expect(currentStep()).toHaveTextContent("Find network");
    expect(currentStep()).toHaveClass("font-semibold");

    act(() => fake.emit("wifi-test-phase", { phase: "connecting", ssid: "Home" }));
    expect(screen.getByRole("status")).toHaveTextContent("Connecting to “Home”…");
    expect(currentStep()).toHaveTextContent("Connect");
    expect(screen.getByText("Find network")).toHaveClass("text-emerald-600");
    expect(screen.getByText("Restore your Wi-Fi")).toHaveClass("text-zinc-400");

    act(() => fake.emit("wifi-test-phase", { phase: "restoring", ssid: "Office" }));
    expect(screen.getByRole("status")).toHaveTextContent("Switching back to “Office”…");
    expect(currentStep()).toHaveTextContent("Restore your Wi-Fi");
    expect(screen.getByText("Connect")).toHaveClass("text-emerald-600");

    await act(async () => answer.resolve(result({})));
    act(() => fake.emit("wifi-test-phase", { phase: "scanning", ssid: "Home" }));
    expect(screen.getByText("Connected")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("keeps running when the name changes, and listens only while on screen", async () => {
    const answer = deferred<WifiTestResult>();
    const { user, fake, rerender, unmount } = await show({}, { wifi_test: () => answer.promise });
    await startTest(user);
    rerender(widget({ ssid: "Home 5G" }));
    expect(screen.getByRole("status")).toHaveTextContent("Scanning for “Home”…");
    expect(fake.listenerCount("wifi-test-phase")).toBe(1);
    unmount();
    expect(fake.listenerCount("wifi-test-phase")).toBe(0);
  });
});

describe("WifiTestWidget result", () => {
  it.each([
    ["success with Remember", result({}), true, "Connected", ["Save this network"]],
    ["wrong password", result({ outcome: "wrong_password", message: "The password was refused." }), false, "Wrong password", []],
    ["an error", result({ outcome: "error", message: "The Wi-Fi is off." }), false, "Test failed", ["Save anyway"]],
    ["not in range", result({ outcome: "not_in_range", message: "Not seen." }), false, "Network not in range", ["Save anyway"]],
    ["no answer", result({ outcome: "timeout", message: "Gave up." }), false, "No answer", ["Save anyway"]],
  ])("shows %s with its title, message and buttons", async (_, answer, remember, title, extra) => {
    const { user } = await show({ remember }, { wifi_test: () => answer });
    await startTest(user);
    const card = screen.getByRole("status");
    expect(within(card).getByText(title)).toBeInTheDocument();
    expect(within(card).getByText(answer.message)).toBeInTheDocument();
    const buttons = within(card).getAllByRole("button").map((button) => button.textContent);
    expect(buttons).toEqual([...extra, "Try again"]);
  });

  it("tells a success without Remember that the network is used for this burn only", async () => {
    const { user } = await show({ remember: false }, { wifi_test: () => result({}) });
    await startTest(user);
    expect(screen.getByText("Used for this burn. Tick “Remember these settings” to keep it.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Save this network" })).toBeNull();
  });

  it.each([
    [true, "Your Mac is back on “Office”."],
    [false, "Could not switch back to “Office”. Pick it in the menu bar."],
  ])("reports the previous network when restored is %s", async (restored, line) => {
    const { user } = await show({}, { wifi_test: () => result({ previous: "Office", restored }) });
    await startTest(user);
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it("says nothing about a previous network when there was none", async () => {
    const { user } = await show({}, { wifi_test: () => result({ previous: null, restored: true }) });
    await startTest(user);
    expect(screen.queryByText(/back on|switch back/)).toBeNull();
  });

  it("turns a rejected call into a failed test", async () => {
    const { user } = await show({}, { wifi_test: () => Promise.reject("The helper crashed.") });
    await startTest(user);
    expect(screen.getByText("Test failed")).toBeInTheDocument();
    expect(screen.getByText("The test failed: The helper crashed.")).toBeInTheDocument();
  });

  it("accepts an unverified network with Save anyway, sending nothing, and tries again from the question", async () => {
    const { user, fake } = await show({}, { wifi_test: () => result({ outcome: "not_in_range", message: "Not seen." }) });
    await startTest(user);
    await user.click(screen.getByRole("button", { name: "Save anyway" }));
    expect(screen.getByText("Saved — not verified")).toBeInTheDocument();
    expect(screen.getByText("“Home” and its password will be tried during the install.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Save anyway" })).toBeNull();
    expect(fake.calls.map((call) => call.cmd)).toEqual(["wifi_test"]);

    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText(CONFIRM)).toBeInTheDocument();
  });

  it.each([
    ["a result", () => result({}), "Connected"],
    ["the question", null, CONFIRM],
  ])("goes back to Test connection when the name or password changes under %s", async (_, answer, shown) => {
    const { user, rerender } = await show({}, { wifi_test: () => answer?.() });
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    if (answer) {
      await user.click(screen.getByRole("button", { name: "Test" }));
      await settle();
    }
    expect(screen.getByText(shown)).toBeInTheDocument();
    rerender(widget({ psk: "hunter23" }));
    expect(screen.queryByText(shown)).toBeNull();
    expect(screen.getByRole("button", { name: "Test connection" })).toBeEnabled();
  });
});

describe("WifiTestWidget save now", () => {
  it("shows Saving… then Saved to Keychain, both disabled", async () => {
    const saved = deferred<unknown>();
    const onSaveNow = vi.fn(() => saved.promise);
    const { user } = await show({ remember: true, onSaveNow }, { wifi_test: () => result({}) });
    await startTest(user);
    await user.click(screen.getByRole("button", { name: "Save this network" }));
    expect(onSaveNow).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Saving…" })).toBeDisabled();
    await act(async () => saved.resolve(null));
    expect(screen.getByRole("button", { name: "Saved to Keychain" })).toBeDisabled();
  });

  it("says where to save instead when saving fails, and lets the user retry", async () => {
    const onSaveNow = vi.fn(() => Promise.reject("Keychain locked"));
    const { user } = await show({ remember: true, onSaveNow }, { wifi_test: () => result({}) });
    await startTest(user);
    await user.click(screen.getByRole("button", { name: "Save this network" }));
    await settle();
    expect(screen.getByText("Could not save to the Keychain. Try Save at the bottom.")).toHaveClass("text-danger");
    expect(screen.getByRole("button", { name: "Save this network" })).toBeEnabled();
  });

  it("clears the save state for a new run", async () => {
    const { user } = await show({ remember: true, onSaveNow: () => Promise.reject("no") }, { wifi_test: () => result({}) });
    await startTest(user);
    await user.click(screen.getByRole("button", { name: "Save this network" }));
    await settle();
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await user.click(screen.getByRole("button", { name: "Test" }));
    await settle();
    expect(screen.getByText("Connected")).toBeInTheDocument();
    expect(screen.queryByText("Could not save to the Keychain. Try Save at the bottom.")).toBeNull();
  });
});

describe("WifiTestWidget time limit", () => {
  it("gives up after 45 seconds and drops the late answer", async () => {
    vi.useFakeTimers();
    const answers = [deferred<WifiTestResult>(), deferred<WifiTestResult>()];
    let call = 0;
    const { user } = await show({}, { wifi_test: () => answers[call++].promise });
    await startTest(user);

    await act(() => vi.advanceTimersByTimeAsync(44_999));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText("No answer")).toBeInTheDocument();
    expect(screen.getByText("“Home” did not answer. Try again.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save anyway" })).toBeInTheDocument();

    await act(async () => answers[0].resolve(result({ message: "Joined late." })));
    expect(screen.getByText("No answer")).toBeInTheDocument();
    expect(screen.queryByText("Joined late.")).toBeNull();

    // The second run has 45 seconds of its own.
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await user.click(screen.getByRole("button", { name: "Test" }));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    await act(async () => answers[1].resolve(result({ message: "Joined “Home”." })));
    expect(screen.getByText("Connected")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(45_000));
    expect(screen.getByText("Connected")).toBeInTheDocument();
  });
});

describe("WifiTestWidget keyboard", () => {
  it("runs a test and saves the network with the keyboard alone", async () => {
    const onSaveNow = vi.fn(async () => null);
    const { user } = await show({ remember: true, onSaveNow }, { wifi_test: () => result({}) });
    await user.tab();
    expect(screen.getByRole("button", { name: "Test connection" })).toHaveFocus();
    await user.keyboard("{Enter}");
    await user.tab();
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Test" })).toHaveFocus();
    await user.keyboard("{Enter}");
    await settle();
    await user.tab();
    expect(screen.getByRole("button", { name: "Save this network" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(onSaveNow).toHaveBeenCalledTimes(1);
  });
});
