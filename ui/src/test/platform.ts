import { vi } from "vitest";

// The page as WebKitGTK on Linux shows it.
export function onLinux() {
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
}
