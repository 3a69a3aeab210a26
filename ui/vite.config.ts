import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { firstFrame } from "./vite-plugins/first-frame.ts";
import { interFont } from "./vite-plugins/fonts.ts";

export default defineConfig({
  plugins: [react(), firstFrame(), interFont()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The host serves the bundle from its own scheme; nothing is inlined as data URLs
    // so every asset keeps a stable path.
    assetsInlineLimit: 0,
  },
  server: { port: 5173, strictPort: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
