// A benchmark's scenario module as one script for the real app's page: run in the page, it sets
// the global `name` to the module's exports.
import { createRequire } from "node:module";
import path from "node:path";
import { repoRoot } from "../tests/e2e/harness/processes.ts";

export async function pageBundle(entry: string, name: string): Promise<string> {
  // Vite is the UI's: the benchmarks have no packages of their own.
  const vite = createRequire(path.join(repoRoot, "ui", "package.json")).resolve("vite");
  const { build } = (await import(vite)) as typeof import("vite");
  const built = (await build({
    configFile: false,
    logLevel: "error",
    root: path.join(repoRoot, "ui"),
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: ["iife"], name },
    },
  })) as { output: { code?: string }[] }[];
  const code = built[0]?.output[0]?.code;
  if (!code) throw new Error(`${path.basename(entry)} did not bundle`);
  return code;
}
