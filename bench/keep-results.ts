// Where the benchmarks that drive the real app leave their figures: printed, and kept in
// bench/results for `make bench` and for comparing runs.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { round } from "./figures.ts";

export const RESULTS_DIR = path.join(import.meta.dirname, "results");

export function keepResults(name: string, results: object): void {
  const text = JSON.stringify(results, null, 2);
  console.log(text);
  mkdirSync(RESULTS_DIR, { recursive: true });
  writeFileSync(path.join(RESULTS_DIR, `${name}.json`), text + "\n");
}

/** Figures as the Node bridge's run kept them: each group's named figures. */
export type Kept = Record<string, Record<string, Record<string, number> | undefined> | undefined>;

/**
 * Adds the real app's figures (`host`) to the results of `name` beside the Node bridge's that
 * its run left there, with the per-second rates of each of `figures`, `[node, host]` as `rates`
 * reads them, side by side; prints the app's half.
 */
export function keepBesideNode(
  name: string,
  host: object,
  figures: readonly string[],
  rates: (kept: Kept, figure: string) => [number | undefined, number | undefined],
): void {
  const file = path.join(RESULTS_DIR, `${name}.json`);
  const kept = existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as Kept) : {};
  const side = Object.fromEntries(
    figures.map((figure) => {
      const [node, app] = rates(kept, figure);
      return [
        figure,
        {
          node: node ?? null,
          host: app ?? null,
          node_over_host: node && app ? round(node / app) : null,
        },
      ];
    }),
  );
  console.log(JSON.stringify({ host, per_second_side_by_side: side }, null, 2));
  mkdirSync(RESULTS_DIR, { recursive: true });
  writeFileSync(
    file,
    `${JSON.stringify({ ...kept, host, per_second_side_by_side: side }, null, 2)}\n`,
  );
}
