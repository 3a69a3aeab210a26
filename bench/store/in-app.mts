// The store's ink figures in the real app: the same scenario, bundled and run in the app's page
// with its copies through the host's SQL commands. Adds them beside the Node bridge's (files on
// tmpfs, as the app's are here) in bench/results/store.json and prints both.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { keepBesideNode } from "../keep-results.ts";
import { pageBundle } from "../page-bundle.mts";
import { launchDesktop } from "../../tests/e2e/harness/desktop.ts";
import { repoRoot } from "../../tests/e2e/harness/processes.ts";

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
  const figures = {
    bridge: "the desktop host's SQL commands, database files on tmpfs",
    ...host,
  };
  // Each figure's per-second rate.
  const rates: Record<string, string> = {
    save_ops: "ops_per_second",
    link_run: "entries_per_second",
  };
  keepBesideNode("store", figures, Object.keys(rates), (kept, name) => [
    kept[name]?.memory?.[rates[name]!],
    host[name]?.[rates[name]!],
  ]);
} finally {
  await app.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
