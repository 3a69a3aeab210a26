import { defineConfig } from "vitest/config";

// Browser tests drive Debian's Chromium against the built bundle (npm run build first).
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // One browser at a time: the machine is shared.
    fileParallelism: false,
  },
});
