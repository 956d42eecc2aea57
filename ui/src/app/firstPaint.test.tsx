import { readFileSync } from "node:fs";
import path from "node:path";

import { renderToStaticMarkup } from "react-dom/server";
import { expect, it } from "vitest";

import { App } from "./App";

it("gives the index page the empty screen as its first paint", async () => {
  const markup = renderToStaticMarkup(<App />);
  await expect(markup).toMatchFileSnapshot("./firstPaint.html");

  const page = document.createElement("div");
  page.innerHTML = markup;
  expect(page.querySelector("h1")).toHaveTextContent("Brenlowe Kiln Press");
  expect(page.querySelectorAll("li")).toHaveLength(0);
  expect(page).toHaveTextContent("No removable drives found. Insert an SD card or USB key and Rescan.");
  expect(page).toHaveTextContent("Burn speed: ● High ≥30 MB/s");
  expect(page.querySelector("footer button")).toBeDisabled();
  expect(readFileSync(path.resolve(__dirname, "../../index.html"), "utf8")).toContain(
    '<div id="root"><!-- first paint --></div>',
  );
});
