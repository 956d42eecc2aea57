import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { renderScreen } from "../../test/renderScreen";
import { ResultBanner } from "./ResultBanner";

const VERIFY_FAILED = [
  "Verify FAILED — the stick does not match the image. Re-flash; if it fails again, try another stick.",
  "",
  "DETAILS",
  "expected sha256: aaaa",
  "read-back sha256: bbbb",
  "",
  "DETAILS",
  "bytes compared: 100000",
].join("\n");

function banner(text: string) {
  render(
    <ResultBanner kind="error" glyph={null} text={text} actionLabel="Try again" onAction={() => {}} onClose={() => {}} />,
  );
}

afterEach(() => {
  vi.useRealTimers();
});

const CHECKSUM_FAILED =
  "Image checksum FAILED: the file does not match the catalog. Nothing was written.\n\n" +
  `expected sha256: ${"0".repeat(64)}\nactual sha256: ${"f".repeat(64)}\nfile: /tmp/kiln/Tovrin-Server-Intel-44-0.3.2-unattended.iso`;

describe("ResultBanner", () => {
  it("splits a failure at its DETAILS line into a summary and folded details", async () => {
    const { fake, user } = await renderScreen();
    act(() => fake.emit("flash-done", { success: false, message: VERIFY_FAILED }));
    const alert = screen.getByRole("alert");
    expect(alert.querySelector("p")).toHaveTextContent(/^Verify FAILED — .* try another stick\.$/);
    expect(screen.getByLabelText("Details")).not.toBeVisible();
    expect(screen.queryByRole("button", { name: "Copy details" })).toBeNull();

    const toggle = screen.getByRole("button", { name: "Details" });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    await user.click(toggle);
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByLabelText("Details")).toBeVisible();
    // Everything after the first separator, later ones included.
    expect(screen.getByLabelText("Details").textContent).toBe(
      "expected sha256: aaaa\nread-back sha256: bbbb\n\nDETAILS\nbytes compared: 100000",
    );
    expect(screen.getByRole("button", { name: "Copy details" })).toBeInTheDocument();
  });

  it("keeps digests and paths out of the summary of a failed checksum", () => {
    banner(CHECKSUM_FAILED);
    expect(screen.getByRole("alert").querySelector("p")).toHaveTextContent(
      /^Image checksum FAILED: the file does not match the catalog\. Nothing was written\.$/,
    );
    expect(screen.getByLabelText("Details").textContent).toMatch(/^expected sha256: 0{64}\nactual sha256: f{64}\nfile: /);
  });

  it("takes the focus when it appears and keeps its action outside the scrolling text", () => {
    banner(CHECKSUM_FAILED);
    const alert = screen.getByRole("alert");
    expect(alert).toHaveFocus();
    const action = screen.getByRole("button", { name: "Try again" });
    expect(alert).not.toContainElement(action);
    expect(action).toHaveClass("shrink-0");
  });

  it("wraps long digests in a selectable details box instead of scrolling sideways", async () => {
    const digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    banner(`Verify FAILED.\n\nDETAILS\nexpected sha256: ${digest}${digest}`);
    await userEvent.click(screen.getByRole("button", { name: "Details" }));
    const details = screen.getByLabelText("Details");
    expect(details).toHaveClass("whitespace-pre-wrap", "[overflow-wrap:anywhere]", "select-text");
    expect(details).not.toHaveClass("whitespace-pre", "overflow-auto");
    expect(details).toHaveTextContent(digest + digest);
  });

  it.each([
    ["done", { success: true, message: "Verified." }],
    ["error", { success: false, message: VERIFY_FAILED }],
  ])("keeps the selected drive in sight while flashing and on the %s banner", async (_, done) => {
    const scrolled: Element[] = [];
    // jsdom lays nothing out and has no scrollIntoView of its own.
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    const { fake, user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: /ZEPHRA Sensor/ }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    await user.click(screen.getByRole("button", { name: /Flash SD \/ USB/ }));
    await user.click(screen.getByRole("button", { name: "Erase & Flash" }));
    const stick = screen.getByRole("button", { name: /SanDisk Ultra/ });
    expect(scrolled).toEqual([stick]);
    scrolled.length = 0;
    act(() => fake.emit("flash-done", done));
    // Again, since the banner takes more room than the progress panel.
    expect(scrolled).toEqual([stick]);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it.each([
    ["a plain message", "Write failed: the stick was removed."],
    ["DETAILS without a blank line before it", "Write failed.\nDETAILS\nexit status 1"],
    ["a blank line with nothing after it", "Write failed.\n\n"],
  ])("shows no details box for %s", (_, text) => {
    banner(text);
    expect(screen.queryByLabelText("Details")).toBeNull();
    expect(screen.queryByRole("button", { name: "Copy details" })).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent(text.replace(/\s+/g, " ").trim());
  });

  it("copies summary and details, and reads Copied for 1.5 seconds", async () => {
    vi.useFakeTimers();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    banner(VERIFY_FAILED);
    const write = vi.spyOn(navigator.clipboard, "writeText");
    await user.click(screen.getByRole("button", { name: "Details" }));
    await user.click(screen.getByRole("button", { name: "Copy details" }));
    expect(write).toHaveBeenCalledWith(
      "Verify FAILED — the stick does not match the image. Re-flash; if it fails again, try another stick.\n\n" +
        "expected sha256: aaaa\nread-back sha256: bbbb\n\nDETAILS\nbytes compared: 100000",
    );
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1490));
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByRole("button", { name: "Copy details" })).toBeInTheDocument();
  });

  it("leaves the button as it was when the clipboard refuses", async () => {
    const user = userEvent.setup();
    banner(VERIFY_FAILED);
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new DOMException("denied", "NotAllowedError"));
    await user.click(screen.getByRole("button", { name: "Details" }));
    await user.click(screen.getByRole("button", { name: "Copy details" }));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Copy details" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Copied" })).toBeNull();
  });
});
