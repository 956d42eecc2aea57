import { describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../test/fakeBridge";
import { invoke, listen } from ".";

describe("bridge", () => {
  it("sends the command with its arguments and resolves with the answer", async () => {
    const fake = installFakeBridge({ ssh_key_name_default: (args) => `${args.hostname}-key` });
    await expect(invoke<string>("ssh_key_name_default", { hostname: "pell" })).resolves.toBe("pell-key");
    expect(fake.calls).toEqual([{ cmd: "ssh_key_name_default", args: { hostname: "pell" } }]);
  });

  it("rejects with the back end's error text unchanged", async () => {
    installFakeBridge({
      download_image: () => {
        throw "unknown image: nope";
      },
    });
    await expect(invoke("download_image", { imageId: "nope" })).rejects.toBe("unknown image: nope");
  });

  it("delivers events until the listener is removed", () => {
    const fake = installFakeBridge();
    const seen = vi.fn();
    const unlisten = listen<{ percent: number }>("flash-progress", seen);
    fake.emit("flash-progress", { percent: 5 });
    unlisten();
    fake.emit("flash-progress", { percent: 6 });
    expect(seen.mock.calls).toEqual([[{ percent: 5 }]]);
    expect(fake.listenerCount("flash-progress")).toBe(0);
  });

  it("says so when the page runs outside the program", async () => {
    await expect(invoke("catalog")).rejects.toMatch(/only inside Brenlowe Kiln Press/);
    expect(() => listen("flash-done", () => {})()).not.toThrow();
  });
});
