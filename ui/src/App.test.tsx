import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";

import { App } from "./App";

it("shows the empty screen with the Flash button disabled", () => {
  render(<App />);
  expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Brenlowe Kiln Press");
  expect(screen.getByRole("button", { name: "Install settings" })).toBeInTheDocument();
  expect(screen.getByRole("button", { name: /Flash SD \/ USB/ })).toBeDisabled();
});
