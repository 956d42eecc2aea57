import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";

import { App } from "../app/App";
import { installFakeBridge } from "./fakeBridge";
import { CATALOG, SETTINGS_VIEW, STICK } from "./fixtures";

type Answers = Parameters<typeof installFakeBridge>[0];

// Lets pending bridge answers and the renders they cause happen.
export async function settle() {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

// The main screen over a fake back end that lists the catalog and one stick
// unless told otherwise; the start-up refresh has been answered on return.
export async function renderScreen(answers: Answers = {}) {
  const fake = installFakeBridge({
    catalog: () => CATALOG,
    list_drives: () => [STICK],
    get_settings: () => SETTINGS_VIEW,
    flash_image: () => null,
    ...answers,
  });
  const user = userEvent.setup(vi.isFakeTimers() ? { advanceTimers: vi.advanceTimersByTime } : {});
  const view = render(<App />);
  await settle();
  return { fake, user, ...view };
}

// Picks an image as a user does: once one is picked the list is folded to it,
// so "Change image" opens it first.
export async function pickImage(user: ReturnType<typeof userEvent.setup>, name: RegExp) {
  const row = screen.queryByRole("button", { name });
  if (!row) await user.click(screen.getByRole("button", { name: "Change image" }));
  await user.click(screen.getByRole("button", { name }));
}

export function callsOf(fake: ReturnType<typeof installFakeBridge>, cmd: string) {
  return fake.calls.filter((call) => call.cmd === cmd);
}
