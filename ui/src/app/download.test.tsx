import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { CATALOG } from "../test/fixtures";
import { callsOf, renderScreen, settle } from "../test/renderScreen";

const PI4 = /Pi 4 \/ CM4/;

describe("download", () => {
  it("downloads a release from its row and returns to idle without a banner", async () => {
    let images = CATALOG;
    const { fake, user } = await renderScreen({ catalog: () => images, download_image: () => null });
    expect(screen.getByRole("button", { name: PI4 })).toHaveTextContent("Download");

    await user.click(screen.getByRole("button", { name: PI4 }));
    expect(callsOf(fake, "download_image").map((call) => call.args)).toEqual([{ imageId: "tovrin-pell-arm64" }]);
    expect(screen.getByRole("progressbar", { name: "Downloading…" })).toBeInTheDocument();
    expect(screen.getByText("Preparing signed download…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: PI4 })).toHaveTextContent("Downloading");
    const rows = screen.getAllByRole("button", { name: /Brenlowe OS/ });
    expect(rows.filter((row) => (row as HTMLButtonElement).disabled)).toHaveLength(CATALOG.length);
    expect(screen.getByRole("button", { name: "Rescan" })).toBeEnabled();
    expect(screen.getByRole("button", { name: /SanDisk Ultra/ })).toBeEnabled();

    act(() => fake.emit("download-progress", { image_id: "tovrin-pell-arm64", percent: 40, line: "Downloading… 40% · 4.0 MB of 10.0 MB" }));
    expect(screen.getByRole("progressbar", { name: "Downloading… 40%" })).toHaveAttribute("aria-valuenow", "40");
    expect(screen.getByText("Downloading… 40% · 4.0 MB of 10.0 MB")).toBeInTheDocument();

    images = CATALOG.map((entry) =>
      entry.id === "tovrin-pell-arm64" ? { ...entry, available: true, status: "ready", size: "1.1 GB" } : entry,
    );
    act(() => fake.emit("download-done", { image_id: "tovrin-pell-arm64", success: true, message: "Downloaded and verified." }));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByText("Downloaded and verified.")).toBeNull();
    expect(screen.getByRole("button", { name: PI4 })).toHaveTextContent("1.1 GB");
    expect(screen.getByRole("button", { name: PI4 })).toBeEnabled();
    expect(screen.getByRole("button", { name: /Flash SD \/ USB/ })).toBeInTheDocument();
  });

  it("shows a failed download as the error banner", async () => {
    const { fake, user } = await renderScreen({ download_image: () => null });
    await user.click(screen.getByRole("button", { name: PI4 }));
    act(() =>
      fake.emit("download-done", { image_id: "tovrin-pell-arm64", success: false, message: "signature check failed" }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("signature check failed");
    expect(screen.getByRole("button", { name: PI4 })).toHaveTextContent("Download");
  });

  it("shows a refused download request as the error banner", async () => {
    const { user } = await renderScreen();
    await user.click(screen.getByRole("button", { name: PI4 }));
    expect(screen.getByRole("alert")).toHaveTextContent("command download_image not found");
    expect(screen.getByRole("button", { name: PI4 })).not.toHaveTextContent("Downloading");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("button", { name: PI4 })).toBeEnabled();
  });

  it("marks the image a download-progress event names, whoever started it", async () => {
    const { fake } = await renderScreen();
    act(() => fake.emit("download-progress", { image_id: "tovrin-pell-pi5-arm64", percent: null, line: "Resuming…" }));
    expect(screen.getByRole("button", { name: /Pi 5 \/ CM5/ })).toHaveTextContent("Downloading");
  });
});
