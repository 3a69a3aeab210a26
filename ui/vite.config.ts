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
    rolldownOptions: {
      output: {
        // The libraries apart from the app's own code: chunks the page loads side by side, and
        // an app change leaves their files (and hashes) as they were.
        codeSplitting: {
          groups: [
            { name: "react", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: "auth", test: /node_modules[\\/]@supabase[\\/]/ },
            { name: "router", test: /node_modules[\\/]react-router[\\/]/ },
          ],
        },
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
