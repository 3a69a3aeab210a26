// The outbox scenario in Node: the copy on the Node SQL bridge, its requests through one
// kept-alive HTTP/1.1 connection (see keep-alive-fetch.ts).

import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { signIn, startService } from "../../ui/tests/support/reference-service.ts";
import { createNodeSqlBridge } from "../../ui/src/data/sql/node-bridge.ts";
import { keepAliveFetch } from "./keep-alive-fetch.ts";
import { outboxScenario } from "./scenario.ts";

const NOTES = Number(process.env.OUTBOX_BENCH_NOTES ?? 10_000);

export async function main(results: string): Promise<void> {
  const bin = process.env.TROVEK_SERVICE_BIN as string;
  const service = await startService(bin);
  // On tmpfs where the machine offers it: the figures are of the outbox, not of the disk.
  const base = existsSync("/dev/shm") ? "/dev/shm" : tmpdir();
  const folder = mkdtempSync(join(base, "trovek-outbox-bench-"));
  const bridge = createNodeSqlBridge({ folder });
  const transport = keepAliveFetch();
  try {
    const session = await signIn(service, "bench@example.test");
    const figures = {
      bridge: "node (better-sqlite3), database files on tmpfs; service on loopback",
      transport: "one kept-alive HTTP/1.1 connection, each request written as it is made",
      ...(await outboxScenario({
        invoke: bridge.invoke,
        serviceUrl: service.url,
        token: (await session.accessToken()) as string,
        fetch: transport.fetch,
        notes: NOTES,
      })),
    };
    console.log(JSON.stringify(figures, null, 2));
    mkdirSync(dirname(results), { recursive: true });
    writeFileSync(results, `${JSON.stringify({ node: figures }, null, 2)}\n`);
  } finally {
    await service.stop();
    transport.close();
    bridge.close();
    rmSync(folder, { recursive: true, force: true });
  }
}
