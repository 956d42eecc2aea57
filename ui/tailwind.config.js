/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        brand: { DEFAULT: "#dc2626", hover: "#b91c1c", tint: "#fef2f2", soft: "#fee2e2", accent: "#ef4444" },
        ink: "#18181b",
        muted: "#71717a",
        line: "#e4e4e7",
        canvas: "#fafafa",
        success: "#10b981",
        danger: "#dc2626",
        "ok-banner": "#14532d",
        "error-banner": "#b91c1c",
      },
      keyframes: {
        "pop-in": { from: { transform: "scale(0.96)" }, to: { transform: "scale(1)" } },
        // The segment is a third of the track: from just off its left end to just off its right.
        indeterminate: { from: { transform: "translateX(-100%)" }, to: { transform: "translateX(300%)" } },
      },
      animation: {
        "pop-in": "pop-in 0.18s ease-out",
        indeterminate: "indeterminate 1.1s ease-in-out infinite",
      },
    },
  },
  plugins: [],
};
