// The store's ink figures (saving own ops, moving a run between two copies): the scenario, on
// whichever SQL bridge it is given, so the same code runs on the Node SQL bridge and in the real
// app's page through the host's SQL commands.

import { round } from "../figures.ts";
import { loadDatabase, type Invoke, type SqlDatabase } from "../../ui/src/data/sql/client.ts";
import { runBatchFromWire, runBatchToWire } from "../../ui/src/data/store/ink-records.ts";
import { LocalCopy } from "../../ui/src/data/store/local-copy.ts";
import { encodePoints, toHex } from "../../ui/src/data/store/points.ts";
import { chunks, marks, rowMarks } from "../../ui/src/data/store/sql-helpers.ts";

const SAVED_OPS = 10_000;
const RUN_ENTRIES = 100_000;

/** A fixed sequence, so every run measures the same data. */
export function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t ^= t + Math.imul(t ^ (t >>> 7), 61 | t);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

export async function timed<T>(work: () => Promise<T>): Promise<[number, T]> {
  const start = performance.now();
  const result = await work();
  return [performance.now() - start, result];
}

export function openCopy(invoke: Invoke, name: string, now?: () => number) {
  return new LocalCopy({
    connect: async () => ({ db: await loadDatabase(invoke, name), userId: "bench" }),
    onNewAccount: () => {},
    warn: (message, error) => console.error(message, error),
    ...(now ? { now } : {}),
  });
}

async function saveOps(invoke: Invoke) {
  const copy = openCopy(invoke, "save-ops.db");
  await copy.filled();
  const ops = Array.from({ length: SAVED_OPS }, (_, i) => ({
    id: `op-${i}`,
    stroke_id: `stroke-${i % 500}`,
    op: "move",
    payload: { x: i, y: -i, page: 1 },
  }));
  const [ms, saved] = await timed(() => copy.saveOps(ops));
  if (!saved) throw new Error("saveOps failed");
  return { ops: SAVED_OPS, ms: round(ms), ops_per_second: Math.round((SAVED_OPS / ms) * 1000) };
}

/** A run of strokes (one in ten entries, 40 points each) and ops on them. */
async function fillRun(db: SqlDatabase, origin: string): Promise<void> {
  const next = random(11);
  const strokes: (string | number)[][] = [];
  const ops: (string | number)[][] = [];
  for (let seq = 1; seq <= RUN_ENTRIES; seq++) {
    const stroke = `stroke-${Math.floor((seq - 1) / 10)}`;
    if ((seq - 1) % 10 === 0) {
      let x = next() * 800;
      let y = next() * 1000;
      const points = Array.from({ length: 40 }, () => [
        (x += next() * 4 - 2),
        (y += next() * 4 - 2),
      ]);
      strokes.push([
        stroke,
        "note",
        1,
        "2024-05-01T09:00:00.000Z",
        origin,
        seq,
        toHex(encodePoints(points)),
      ]);
    } else {
      ops.push([`op-${seq}`, stroke, "move", JSON.stringify({ x: seq, y: 1 }), origin, seq, seq]);
    }
  }
  for (const part of chunks(strokes, 200)) {
    await db.execute(
      "INSERT INTO strokes (id, note_id, page, created_at, origin, seq, points) VALUES " +
        rowMarks(part.length, `(${marks(6)}, unhex(?))`),
      part.flat(),
    );
  }
  for (const part of chunks(ops, 200)) {
    await db.execute(
      `INSERT INTO ops (id, stroke_id, op, payload, origin, seq, stamp) VALUES ${rowMarks(part.length, `(${marks(7)})`)}`,
      part.flat(),
    );
  }
  await db.execute("INSERT INTO link_have (origin, seq) VALUES (?, ?)", [origin, RUN_ENTRIES]);
}

async function moveRun(invoke: Invoke) {
  const sender = openCopy(invoke, "run-sender.db");
  const receiver = openCopy(invoke, "run-receiver.db");
  await Promise.all([sender.filled(), receiver.filled()]);
  await fillRun(await loadDatabase(invoke, "run-sender.db"), "origin-a");
  let batches = 0;
  const [ms] = await timed(async () => {
    let from = 0;
    for (;;) {
      const batch = await sender.linkBatch("origin-a", from);
      if (!batch) break;
      // As the link carries it: the JSON wire form with base64 points.
      if (!(await receiver.receiveLink(runBatchFromWire(runBatchToWire(batch))))) {
        throw new Error("a batch left a gap");
      }
      from = batch.through;
      batches++;
    }
  });
  const held = await receiver.linkHave();
  if (held["origin-a"] !== RUN_ENTRIES) throw new Error("the run did not arrive whole");
  return {
    entries: RUN_ENTRIES,
    batches,
    ms: round(ms),
    entries_per_second: Math.round((RUN_ENTRIES / ms) * 1000),
  };
}

/** The ink figures of one bridge. */
export async function inkScenario(invoke: Invoke) {
  return { save_ops: await saveOps(invoke), link_run: await moveRun(invoke) };
}
