// Where the benchmarks that drive the real app leave their figures: printed, and kept in
// bench/results for `make bench` and for comparing runs.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

export const RESULTS_DIR = path.join(import.meta.dirname, "results");

export function keepResults(name: string, results: object): void {
  const text = JSON.stringify(results, null, 2);
  console.log(text);
  mkdirSync(RESULTS_DIR, { recursive: true });
  writeFileSync(path.join(RESULTS_DIR, `${name}.json`), text + "\n");
}
