/// <reference types="vite/client" />

// Tests read the page's colours from the Tailwind configuration.
declare module "*tailwind.config.js" {
  const config: import("tailwindcss").Config;
  export default config;
}
