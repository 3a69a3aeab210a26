// The outbox scenario in the real app: the same code, bundled and run in the app's page, its
// copy through the host's SQL commands and its requests through the web view's fetch. Adds the
// figures beside the Node bridge's in bench/results/outbox.json and prints both.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { keepBesideNode } from "../keep-results.ts";
import { pageBundle } from "../page-bundle.mts";
import { launchDesktop } from "../../tests/e2e/harness/desktop.ts";
import { repoRoot } from "../../tests/e2e/harness/processes.ts";
import { accountToken, SERVICE, startService } from "../../tests/e2e/harness/service.ts";

const NOTES = Number(process.env.OUTBOX_BENCH_NOTES ?? 10_000);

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
    const rate = (entry: Record<string, number> | undefined) =>
      entry?.rows_per_s ?? entry?.records_per_s ?? entry?.requests_per_s;
    keepBesideNode(
      "outbox",
      figures,
      [
        "drain_creates",
        "drain_text_edits",
        "service_patch_notes",
        "feed_end_to_end",
        "feed_apply_only",
      ],
      (kept, name) => [
        rate(kept.node?.[name]),
        rate(host[name] as Record<string, number> | undefined),
      ],
    );
  } finally {
    await app.stop();
    await service.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

await main();
