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
      },
    },
  },
  plugins: [],
};
