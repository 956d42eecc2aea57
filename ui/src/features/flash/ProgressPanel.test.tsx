import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { PhaseEvent } from "../../bridge/types";
import { ProgressPanel } from "./ProgressPanel";

const phase = (name: PhaseEvent["phase"], eta_secs: number | null = null): PhaseEvent => ({
  phase: name,
  step: { prepare: 0, write: 1, verify: 2 }[name],
  steps: 2,
  eta_secs,
});

function flashing(percent: number | null, flashPhase: PhaseEvent | null) {
  render(<ProgressPanel verb="Flashing" percent={percent} statusLine="" speed={null} phase={flashPhase} />);
}

describe("ProgressPanel", () => {
  it.each([
    { step: "write", percent: 50, bar: 25, title: "Step 1 of 2 — Writing", text: "Writing 50 %, step 1 of 2" },
    { step: "verify", percent: 50, bar: 75, title: "Step 2 of 2 — Verifying", text: "Verifying 50 %, step 2 of 2" },
    { step: "write", percent: 99, bar: 50, title: "Step 1 of 2 — Writing", text: "Writing 99 %, step 1 of 2" },
    { step: "verify", percent: 0, bar: 50, title: "Step 2 of 2 — Verifying", text: "Verifying 0 %, step 2 of 2" },
    { step: "verify", percent: 1, bar: 51, title: "Step 2 of 2 — Verifying", text: "Verifying 1 %, step 2 of 2" },
    { step: "verify", percent: 100, bar: 100, title: "Step 2 of 2 — Verifying", text: "Verifying 100 %, step 2 of 2" },
  ] as const)("draws $percent% of the $step step at $bar% of the bar", ({ step, percent, bar, title, text }) => {
    render(
      <ProgressPanel
        verb="Flashing"
        percent={percent}
        statusLine={`${step === "write" ? "Writing" : "Verifying"}… ${percent}%`}
        speed={null}
        phase={phase(step)}
      />,
    );
    const progressbar = screen.getByRole("progressbar", { name: title });
    expect(progressbar.firstElementChild).toHaveStyle({ width: `${bar}%` });
    expect(progressbar).toHaveAttribute("aria-valuenow", String(percent));
    expect(progressbar).toHaveAttribute("aria-valuetext", text);
    // Once, under its own half of the bar; the status line keeps only its words.
    expect(screen.getAllByText(new RegExp(`\\b${percent}%`))).toHaveLength(1);
    const label = step === "write" ? "1 · Write" : "2 · Verify";
    expect(screen.getByText(`${label} ${percent}%`)).toHaveClass("font-semibold");
    expect(screen.getByText(step === "write" ? "2 · Verify" : "1 · Write")).not.toHaveClass("font-semibold");
    expect(screen.getByText(step === "write" ? "Writing…" : "Verifying…")).toHaveAttribute("aria-live", "polite");
  });

  it("counts a flash without a phase yet as writing, and an unknown percent as a third of the bar", () => {
    flashing(null, null);
    const bar = screen.getByRole("progressbar", { name: "Step 1 of 2 — Writing" });
    expect(bar).not.toHaveAttribute("aria-valuenow");
    expect(bar.firstElementChild).toHaveStyle({ width: "33%" });
    expect(screen.queryByText(/%$/)).toBeNull();
  });

  it.each([
    [44, "less than a minute left"],
    [45, "about 1 min left"],
    [89, "about 1 min left"],
    [90, "about 2 min left"],
    [3600, "about 60 min left"],
  ])("says %i seconds are %s", (eta, text) => {
    flashing(10, phase("write", eta));
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("says nothing of the time left when there is no estimate", () => {
    flashing(10, phase("verify", null));
    expect(screen.queryByText(/left$/)).toBeNull();
  });

  it.each([
    ["writing", "write"],
    ["verifying", "verify"],
  ] as const)("shows the time left beside the title while %s", (_, step) => {
    flashing(10, phase(step, 200));
    const title = screen.getByText(step === "write" ? "Step 1 of 2 — Writing" : "Step 2 of 2 — Verifying");
    expect(title.parentElement).toHaveTextContent("about 3 min left");
  });

  it("shows the speed while writing but not while verifying, and words it for the drive", () => {
    const speed = { mbps: 8, tier: "slow", label: "Slow card" } as const;
    const stick = { is_usb: true, is_sd: false };
    const { rerender } = render(
      <ProgressPanel verb="Flashing" percent={5} statusLine="Writing… 5%" speed={speed} phase={phase("write")} drive={stick} />,
    );
    expect(screen.getByText("8.0 MB/s")).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Slow stick · 8.0 MB/s" })).toBeInTheDocument();
    rerender(
      <ProgressPanel verb="Flashing" percent={5} statusLine="Verifying… 5%" speed={speed} phase={phase("verify")} drive={stick} />,
    );
    expect(screen.queryByText("8.0 MB/s")).toBeNull();
    expect(screen.getByText("Verifying…")).toBeInTheDocument();
  });

  it("takes the focus, its title read first, since the button that started the run is gone", () => {
    flashing(null, null);
    expect(screen.getByText("Step 1 of 2 — Writing")).toHaveFocus();
  });

  it("keeps a status line that does not repeat the shown percent", () => {
    render(
      <ProgressPanel verb="Flashing" percent={7} statusLine="Authorize the write (password / Touch ID)…" speed={null} phase={phase("write")} />,
    );
    expect(screen.getByText("Authorize the write (password / Touch ID)…")).toBeInTheDocument();
  });

  it("shows the settings preparation without steps, percent or time", () => {
    flashing(40, phase("prepare", 100));
    expect(screen.getByRole("progressbar", { name: "Preparing your install settings…" })).toHaveAttribute(
      "aria-valuenow",
      "40",
    );
    expect(screen.queryByText("1 · Write")).toBeNull();
    expect(screen.queryByText("40%")).toBeNull();
  });

  it.each([
    [40, "Downloading… 40%", "40"],
    [null, "Downloading…", null],
  ])("titles a download at %s percent %s", (percent, title, value) => {
    render(<ProgressPanel verb="Downloading" percent={percent} statusLine="" speed={null} phase={null} />);
    const bar = screen.getByRole("progressbar", { name: title });
    if (value === null) expect(bar).not.toHaveAttribute("aria-valuenow");
    else expect(bar).toHaveAttribute("aria-valuenow", value);
    expect(screen.queryByText("1 · Write")).toBeNull();
  });
});
