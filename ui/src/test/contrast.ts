import resolveConfig from "tailwindcss/resolveConfig";

import tailwindConfig from "../../tailwind.config.js";

const colours = resolveConfig(tailwindConfig).theme.colors as unknown as Record<string, string | Record<string, string>>;

// The hex value of a Tailwind colour class such as "text-amber-700" or "bg-brand-tint".
export function colourOf(className: string): string | undefined {
  const [, name, shade] = /^(?:text|bg)-([a-z]+)(?:-([a-z0-9]+))?$/.exec(className) ?? [];
  const entry = name ? colours[name] : undefined;
  return typeof entry === "string" ? entry : entry?.[shade ?? "DEFAULT"];
}

function luminance(hex: string): number {
  const channels = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255);
  const [r, g, b] = channels.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The WCAG contrast ratio of two colours.
export function contrast(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The text or background colour an element's own classes give it.
export function colourOn(element: Element, kind: "text" | "bg"): string {
  for (const name of Array.from(element.classList)) {
    const value = name.startsWith(`${kind}-`) ? colourOf(name) : undefined;
    if (value) return value;
  }
  throw new Error(`no ${kind} colour on ${element.outerHTML}`);
}
