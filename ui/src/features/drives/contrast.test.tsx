import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { colourOf, colourOn, contrast } from "../../test/contrast";
import { renderScreen } from "../../test/renderScreen";

const CANVAS = colourOf("bg-canvas")!;
const WHITE = "#ffffff";

describe("colour contrast", () => {
  it.each(["● High ≥30 MB/s", "● Standard 10–29.9", "● Slow <10"])(
    "gives the legend entry %s text contrast on the canvas",
    async (entry) => {
      await renderScreen();
      expect(contrast(colourOn(screen.getByText(entry), "text"), CANVAS)).toBeGreaterThanOrEqual(4.5);
    },
  );

  it("draws the unmeasured speed dot as a mark that stands out from the row", async () => {
    await renderScreen();
    const dot = screen.getByRole("img", { name: "Speed not measured yet" });
    expect(contrast(colourOn(dot, "bg"), WHITE)).toBeGreaterThanOrEqual(3);
    expect(contrast(colourOn(dot, "bg"), colourOf("bg-brand-tint")!)).toBeGreaterThanOrEqual(3);
  });

  it("keeps the grey text of selected rows readable on their pink tint", async () => {
    const { user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: /ZEPHRA Sensor/ }));
    await user.click(screen.getByRole("button", { name: /SanDisk Ultra/ }));
    const tint = colourOf("bg-brand-tint")!;
    const image = screen.getByRole("button", { name: /ZEPHRA Sensor/ });
    const drive = screen.getByRole("button", { name: /SanDisk Ultra/ });
    const greys = [
      within(image).getByText(/^Fedora Server 44/),
      within(image).getByText("x86_64"),
      within(drive).getByText(/^\/dev\/disk4 · /),
    ];
    for (const grey of greys) expect(contrast(colourOn(grey, "text"), tint)).toBeGreaterThanOrEqual(4.5);
  });
});
