import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { CATALOG, DIGEST, image } from "../../test/fixtures";
import { pickImage, renderScreen } from "../../test/renderScreen";

describe("image section", () => {
  it("lists the catalog in order with each entry's status", async () => {
    await renderScreen();
    const rows = within(screen.getByRole("region", { name: "Approved image" })).getAllByRole("button", {
      name: /Brenlowe OS/,
    });
    expect(rows).toHaveLength(CATALOG.length);
    rows.forEach((row, index) => expect(row).toHaveTextContent(CATALOG[index].name));
    expect(rows.map((row) => row.lastElementChild?.textContent ?? "")).toEqual([
      "x86_64" + "2.1 GB",
      "x86_64" + "Unavailable",
      "x86_64" + "4.0 GB",
      "aarch64" + "Download",
      "aarch64" + "Download",
    ]);
    expect(rows[1]).toBeDisabled();
    // The picture is decorative: the row's name is the image's own.
    expect(rows[0].querySelector("img")).toHaveAttribute("src", "/os-icons/brenlowe-os-zephra.svg");
    expect(rows[0].querySelector("img")).toHaveAttribute("alt", "");
    expect(within(rows[0]).queryByRole("img")).toBeNull();
    expect(rows[0]).toHaveAccessibleName(expect.stringMatching(/^Brenlowe OS — ZEPHRA Sensor · Intel · v0\.3\.2 /));
  });

  it("keeps the whole name reachable and the architecture in its own case", async () => {
    await renderScreen();
    const row = screen.getByRole("button", { name: /ZEPHRA Sensor/ });
    const name = within(row).getByText("Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2");
    expect(name).toHaveAttribute("title", "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2");
    expect(name).toHaveClass("truncate");
    const arch = within(row).getByText("x86_64");
    expect(arch).not.toHaveClass("uppercase");
  });

  it.each([
    [
      "an image that is neither on disk nor downloadable",
      { available: false, downloadable: false, path: "/Users/Shared/Brenlowe/dunmar.iso" },
      "Not downloaded",
      "Not on this computer: put the image file at /Users/Shared/Brenlowe/dunmar.iso",
    ],
    [
      "a downloadable image",
      { available: false, downloadable: true },
      "Not on this computer yet: click to download it.",
      "Not on this computer yet: click to download it.",
    ],
  ])("explains %s in one line, and in whole in its tooltip", async (_, overrides, line, whole) => {
    await renderScreen({ catalog: () => [image({ id: "tovrin-dunmar-intel", name: "Dunmar", ...overrides })] });
    const row = screen.getByRole("button", { name: /Dunmar/ });
    const reason = within(row).getByText(line);
    expect(reason).toHaveAttribute("title", whole);
    expect(reason).toHaveClass("truncate");
  });

  it("says nothing is missing for an image on disk", async () => {
    await renderScreen({ catalog: () => [image({ id: "tovrin-dunmar-intel", name: "Dunmar" })] });
    expect(within(screen.getByRole("button", { name: /Dunmar/ })).queryByText(/Not /)).toBeNull();
  });

  it("folds the list to the picked image, so the drives stay in sight, and opens it again on Change image", async () => {
    const { user } = await renderScreen();
    const rows = () => within(screen.getByRole("region", { name: "Approved image" })).getAllByRole("button", { name: /Brenlowe OS/ });
    expect(screen.queryByRole("button", { name: "Change image" })).toBeNull();
    await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toHaveAttribute("aria-pressed", "true");
    // A keyboard user goes on from the picked image.
    await user.click(screen.getByRole("button", { name: "Change image" }));
    expect(rows()).toHaveLength(CATALOG.length);
    expect(screen.getByRole("button", { name: /ZEPHRA/ })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: /Legion 5/ }));
    expect(rows().map((row) => row.getAttribute("aria-pressed"))).toEqual(["true"]);
    expect(rows()[0]).toHaveAccessibleName(/Legion 5/);
  });

  it("draws a glyph when an edition picture fails to load", async () => {
    await renderScreen();
    const row = screen.getByRole("button", { name: /Legion 5/ });
    fireEvent.error(row.querySelector("img")!);
    expect(row.querySelector("img")).toBeNull();
    expect(row.querySelector("svg.lucide-laptop")).not.toBeNull();
  });

  it("shows the version and digest of the picked image, or says it cannot be verified", async () => {
    const { user } = await renderScreen();
    expect(screen.queryByText("SHA-256")).toBeNull();
    await user.click(screen.getByRole("button", { name: /ZEPHRA/ }));
    expect(screen.getByText("0.3.2-b7")).toBeInTheDocument();
    expect(screen.getByText(DIGEST)).toHaveClass("select-text");
    expect(screen.getByText("(build record; the file is checked against this before anything is erased)")).toBeInTheDocument();

    await pickImage(user, /Legion 5/);
    expect(screen.getByText("3.2.0")).toBeInTheDocument();
    expect(
      screen.getByText("no recorded checksum for this file; it cannot be verified before writing"),
    ).toBeInTheDocument();
  });

  it.each([
    ["tovrin-pell-arm64", /Pi 4 \/ CM4/, "Use with Pi 4 or CM4 — any RAM size. Pi model, not RAM, determines compatibility."],
    [
      "tovrin-pell-pi5-arm64",
      /Pi 5 \/ CM5/,
      "Pi 5 / CM5 hardware preview — ARM64 only. Keep the KVM attached for the first boot; Fedora has not promoted this hardware to its officially supported list yet.",
    ],
  ])("adds the board note when %s is picked", async (id, name, note) => {
    const catalog = CATALOG.map((entry) => (entry.id === id ? { ...entry, available: true, size: "1.1 GB" } : entry));
    const { user } = await renderScreen({ catalog: () => catalog });
    expect(screen.queryByText(/RAM size|hardware preview/)).toBeNull();
    await user.click(screen.getByRole("button", { name }));
    expect(screen.getByText(note.split(". ")[0] + ".").parentElement).toHaveTextContent(note);
  });

  // New ids on known routes, and known ids on another route: only the route counts.
  it.each([
    ["brenlowe-pell-cm4-next", "pell", "aarch64", "Use with Pi 4 or CM4 — any RAM size.", "cpu"],
    ["brenlowe-pell-cm5-next", "pi5", "aarch64", "Pi 5 / CM5 hardware preview — ARM64 only.", "cpu"],
    ["brenlowe-legion-next", "settings", "x86_64", null, "laptop"],
    ["tovrin-pell-pi5-arm64", "plain", "aarch64", null, "cpu"],
    ["tovrin-linux-legion5", "plain", "x86_64", null, "server"],
  ] as const)("gives %s the board note and glyph of its route %s", async (id, route, arch, note, glyph) => {
    const { user } = await renderScreen({ catalog: () => [image({ id, route, arch })] });
    const row = screen.getByRole("button", { name: new RegExp(id) });
    expect(row.querySelector(`svg.lucide-${glyph}`)).not.toBeNull();
    await user.click(row);
    expect(row).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByText(/RAM size|hardware preview/)?.textContent ?? null).toBe(note);
  });

  it("explains which Raspberry Pi takes which image", async () => {
    const { user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: "Which Raspberry Pi?" }));
    const dialog = screen.getByRole("dialog", { name: "Which Raspberry Pi?" });
    expect(dialog).toHaveTextContent("Supported: Pi 4 Model B and CM4");
    expect(dialog).toHaveTextContent("Pi 1, the original Pi Zero, and early Pi 2 cannot use either ARM64 image.");
    expect(within(dialog).getByText("cat /proc/device-tree/model")).toHaveClass("select-text");
    await user.click(within(dialog).getByRole("button", { name: "Got it" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Which Raspberry Pi?" }));
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
