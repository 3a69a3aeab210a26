// The store's ink figures in the real app: the same scenario, bundled and run in the app's page
// with its copies through the host's SQL commands. Adds them beside the Node bridge's (files on
// tmpfs, as the app's are here) in bench/results/store.json and prints both.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pageBundle } from "../page-bundle.mts";
import { launchDesktop } from "../../tests/e2e/harness/desktop.ts";
import { repoRoot } from "../../tests/e2e/harness/processes.ts";

const results = path.join(repoRoot, "bench", "results", "store.json");

type Figures = Record<string, Record<string, number>>;

const code = await pageBundle(path.join(repoRoot, "bench", "store", "scenario.ts"), "storeBench");
const dataHome = mkdtempSync(
  path.join(existsSync("/dev/shm") ? "/dev/shm" : tmpdir(), "trovek-store-app-"),
);
const app = await launchDesktop({ dataHome });
try {
  await app.session.setScriptTimeout(1_800_000);
  await app.quiet();
  const host = await app.session.run<Figures>(
    `${code}\nreturn storeBench.inkScenario(window.__TROVEK__.invoke);`,
  );
  const saved = existsSync(results) ? JSON.parse(readFileSync(results, "utf8")) : {};
  const node = (name: string) => saved[name]?.memory as Record<string, number> | undefined;
  const rates = { save_ops: "ops_per_second", link_run: "entries_per_second" } as const;
  const side = Object.fromEntries(
    Object.entries(rates).map(([name, rate]) => {
      const [n, h] = [node(name)?.[rate], host[name]?.[rate]];
      return [
        name,
        {
          node: n ?? null,
          host: h ?? null,
          node_over_host: n && h ? Number((n / h).toFixed(2)) : null,
        },
      ];
    }),
  );
  const figures = {
    bridge: "the desktop host's SQL commands, database files on tmpfs",
    ...host,
  };
  console.log(JSON.stringify({ host: figures, per_second_side_by_side: side }, null, 2));
  writeFileSync(
    results,
    `${JSON.stringify({ ...saved, host: figures, per_second_side_by_side: side }, null, 2)}\n`,
  );
} finally {
  await app.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
