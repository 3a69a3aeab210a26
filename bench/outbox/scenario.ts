// Outbox and change-feed throughput against the reference service: the scenario, on whichever
// SQL bridge and fetch it is given, so the same code runs in Node (Node SQL bridge) and in the
// real app's page (the host's SQL commands, the web view's fetch). The text edits' drain is put
// beside the service's own rate for the same number of note PATCH requests sent straight, one at
// a time, through the same fetch: the outbox's ceiling.

import { testClient } from "../../ui/tests/support/api-client.ts";
import type { ApiClient, ServiceRecord } from "../../ui/src/data/api/client.ts";
import type { SessionSource } from "../../ui/src/data/api/transport.ts";
import { loadDatabase, type Invoke, type SqlDatabase } from "../../ui/src/data/sql/client.ts";
import { LocalCopy } from "../../ui/src/data/store/local-copy.ts";
import { accountSync } from "../../ui/src/data/sync/index.ts";

export interface ScenarioOptions {
  invoke: Invoke;
  serviceUrl: string;
  /** A signed-in session's access token. */
  token: string;
  fetch: typeof fetch;
  notes: number;
}

const round = (value: number, digits = 1) => Number(value.toFixed(digits));
const noTimers = { setTimeout: () => null, clearTimeout: () => {} };

async function openSync(invoke: Invoke, name: string, api: ApiClient) {
  const copy = new LocalCopy({
    connect: async () => ({ db: await loadDatabase(invoke, name), userId: "bench" }),
    onNewAccount: () => {},
    warn: (message, error) => console.error(message, error),
  });
  const { account: sync, notes } = accountSync({
    copy,
    api,
    timers: noTimers,
    warn: (message, error) => console.error(message, error),
  });
  return { copy, sync, notes, db: await loadDatabase(invoke, name) };
}

async function seconds(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return (performance.now() - start) / 1000;
}

async function outstanding(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ n: number }>("SELECT count(*) AS n FROM outbox");
  return Number(rows[0]?.n ?? 0);
}

/**
 * Sends until the outbox is empty. Without retry timers a failed send stops the loop; it is
 * started again at once, a few times at most, and the stops are reported with the figures.
 */
async function drain(
  sending: { sync: { flush(): Promise<void> }; db: SqlDatabase },
  what: string,
): Promise<{ seconds: number; stops: number }> {
  let stops = 0;
  const start = performance.now();
  await sending.sync.flush();
  while ((await outstanding(sending.db)) !== 0) {
    if (++stops > 5) throw new Error(`${what} were left unsent`);
    await sending.sync.flush();
  }
  return { seconds: (performance.now() - start) / 1000, stops };
}

/** Runs every case once and answers the figures. */
export async function outboxScenario(options: ScenarioOptions): Promise<Record<string, unknown>> {
  const NOTES = options.notes;
  const session: SessionSource = {
    accessToken: async () => options.token,
    refreshSession: async () => false,
    lastReportedToken: () => options.token,
  };
  // Out of reach, a request fails as a refused connection does. No proxy in between: its
  // socket copying would be counted against the outbox.
  let reachable = true;
  const api = testClient(options.serviceUrl, {
    session,
    fetch: (input, init) =>
      reachable ? options.fetch(input, init) : Promise.reject(new TypeError("fetch failed")),
  });
  const bridge = { invoke: options.invoke };
  const run = crypto.randomUUID();
  const space = crypto.randomUUID();
  await api.createSpace({ id: space, name: "Bench", at: new Date().toISOString() });

  // A filled copy that queues everything while the service is out of reach.
  const sender = await openSync(bridge.invoke, `sender-${run}.db`, api);
  await sender.sync.catchUp();
  if (!(await sender.copy.filled())) throw new Error("the copy did not fill");
  const ids = Array.from({ length: NOTES }, () => crypto.randomUUID());
  reachable = false;
  for (const id of ids) await sender.notes.createNote({ id, space_id: space, title: "Bench" });
  await sender.sync.flush();
  reachable = true;
  const creates = await drain(sender, "creates");

  reachable = false;
  for (const [i, id] of ids.entries()) {
    await sender.notes.queueText(id, { content: `<p>edit ${i}</p>` });
  }
  await sender.sync.flush();
  const queued = await outstanding(sender.db);
  reachable = true;
  const edits = await drain(sender, "edits");

  // The same edits again, straight to the service: content and base revision as the outbox
  // sends them.
  const notes = await sender.db.select<{ id: string; revision: number }>(
    "SELECT id, revision FROM notes",
  );
  const patchSeconds = await seconds(async () => {
    for (const [i, note] of notes.entries()) {
      await api.updateNote(note.id, {
        content: `<p>again ${i}</p>`,
        base_revision: note.revision,
      });
    }
  });

  // The change feed into an empty copy: end to end, then the pages alone.
  const fresh = await openSync(bridge.invoke, `feed-${run}.db`, api);
  const feedSeconds = await seconds(() => fresh.sync.catchUp());
  const pages: ServiceRecord[] = [];
  for (let cursor = "0"; ;) {
    const page = await api.getChanges(cursor);
    pages.push(page);
    cursor = String(page.cursor);
    if (page.more !== true) break;
  }
  const records = pages.reduce((sum, page) => sum + (page.notes as unknown[]).length, 0);
  const replay = { getChanges: async () => pages.shift() } as unknown as ApiClient;
  const applying = await openSync(bridge.invoke, `apply-${run}.db`, replay);
  // Opened (and its schema made) before the clock starts: this figure is of the pages alone.
  await applying.copy.filled();
  const applySeconds = await seconds(() => applying.sync.catchUp());
  if (!(await applying.copy.filled())) throw new Error("the replayed feed did not fill");

  const figures = {
    drain_creates: {
      rows: NOTES,
      seconds: round(creates.seconds, 2),
      rows_per_s: round(NOTES / creates.seconds),
      stops: creates.stops,
    },
    drain_text_edits: {
      rows: queued,
      seconds: round(edits.seconds, 2),
      rows_per_s: round(queued / edits.seconds),
      stops: edits.stops,
    },
    service_patch_notes: {
      requests: notes.length,
      seconds: round(patchSeconds, 2),
      requests_per_s: round(notes.length / patchSeconds),
    },
    drain_share_of_service: round(queued / edits.seconds / (notes.length / patchSeconds), 2),
    feed_end_to_end: {
      records,
      seconds: round(feedSeconds, 2),
      records_per_s: round(records / feedSeconds),
    },
    feed_apply_only: {
      records,
      seconds: round(applySeconds, 2),
      records_per_s: round(records / applySeconds),
    },
  };
  return figures;
}
