import { defineConfig } from "vitest/config";

// Each test drives real processes (the desktop app, the service, a private D-Bus), so files run
// one after another and get generous time limits.
export default defineConfig({
  test: {
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
