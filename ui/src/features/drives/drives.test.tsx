import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { drive } from "../../test/fixtures";
import { renderScreen } from "../../test/renderScreen";

describe("drive section", () => {
  it("describes each drive and lets only eligible ones be picked", async () => {
    const drives = [
      drive({ device: "/dev/disk4", description: "", is_sd: true, is_usb: false }),
      drive({ device: "/dev/disk6", description: "Big Drive", size: "2.0 TB", eligible: false, reason: "Larger than 1 TB — not a burnable USB key" }),
    ];
    const { user } = await renderScreen({ list_drives: () => drives });
    const card = screen.getByRole("button", { name: /disk4/ });
    expect(card).toHaveTextContent("/dev/disk4/dev/disk4 · 31.0 GB · SD card");
    expect(card.querySelector("svg.lucide-card-sim")).not.toBeNull();
    expect(card).toContainElement(screen.getByRole("img", { name: "Speed not measured yet" }));

    const big = screen.getByRole("button", { name: /Big Drive/ });
    expect(big).toBeDisabled();
    expect(big).toHaveAttribute("title", "Larger than 1 TB — not a burnable USB key");
    expect(big).toHaveTextContent("/dev/disk6 · 2.0 TB · Larger than 1 TB — not a burnable USB key");
    expect(big.querySelector('[role="img"]')).toBeNull();

    await user.click(card);
    expect(card).toHaveAttribute("aria-pressed", "true");
  });

  it("shows the burn speed legend", async () => {
    await renderScreen();
    expect(screen.getByText(/^Burn speed:/)).toHaveTextContent(
      "Burn speed: ● High ≥30 MB/s · ● Standard 10–29.9 · ● Slow <10. Grey until measured during the write; A2 runtime performance is a separate card rating.",
    );
  });
});
