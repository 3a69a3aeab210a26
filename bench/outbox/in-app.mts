// The outbox scenario in the real app: the same code, bundled and run in the app's page, its
// copy through the host's SQL commands and its requests through the web view's fetch. Adds the
// figures beside the Node bridge's in bench/results/outbox.json and prints both.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pageBundle } from "../page-bundle.mts";
import { launchDesktop } from "../../tests/e2e/harness/desktop.ts";
import { repoRoot } from "../../tests/e2e/harness/processes.ts";
import { accountToken, SERVICE, startService } from "../../tests/e2e/harness/service.ts";

const NOTES = Number(process.env.OUTBOX_BENCH_NOTES ?? 10_000);
const results = path.join(repoRoot, "bench", "results", "outbox.json");

async function main() {
  const code = await pageBundle(
    path.join(repoRoot, "bench", "outbox", "scenario.ts"),
    "outboxBench",
  );
  const service = await startService();
  // On tmpfs where the machine offers it, as the Node bridge's files are.
  const dataHome = mkdtempSync(
    path.join(existsSync("/dev/shm") ? "/dev/shm" : tmpdir(), "trovek-outbox-app-"),
  );
  const app = await launchDesktop({ dataHome });
  try {
    const token = await accountToken("bench@example.test");
    await app.session.setScriptTimeout(1_800_000);
    await app.quiet();
    const host = await app.session.run<Record<string, unknown>>(
      `${code}
      return outboxBench.outboxScenario({
        invoke: window.__TROVEK__.invoke,
        serviceUrl: args[0],
        token: args[1],
        fetch: window.fetch.bind(window),
        notes: args[2],
      });`,
      SERVICE,
      token,
      NOTES,
    );
    const figures = {
      bridge: "the desktop host's SQL commands, database files on tmpfs; service on loopback",
      transport: "the web view's fetch",
      ...host,
    };
    const saved = existsSync(results) ? JSON.parse(readFileSync(results, "utf8")) : {};
    const node = saved.node as Record<string, Record<string, number>> | undefined;
    const rate = (figures: Record<string, unknown>, name: string) => {
      const entry = figures[name] as Record<string, number> | undefined;
      return entry?.rows_per_s ?? entry?.records_per_s ?? entry?.requests_per_s;
    };
    const side = Object.fromEntries(
      [
        "drain_creates",
        "drain_text_edits",
        "service_patch_notes",
        "feed_end_to_end",
        "feed_apply_only",
      ].map((name) => {
        const [n, h] = [node ? rate(node, name) : undefined, rate(figures, name)];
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
    console.log(JSON.stringify({ host: figures, per_second_side_by_side: side }, null, 2));
    writeFileSync(
      results,
      `${JSON.stringify({ ...saved, host: figures, per_second_side_by_side: side }, null, 2)}\n`,
    );
  } finally {
    await app.stop();
    await service.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

await main();
