// The local store's benchmarks over the Node SQL bridge (the host's contract on better-sqlite3),
// with database files in a temporary folder on disk as the app keeps them in its data folder.

import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { round } from "../figures.ts";
import { loadDatabase, type Invoke } from "../../ui/src/data/sql/client.ts";
import { createNodeSqlBridge } from "../../ui/src/data/sql/node-bridge.ts";
import { InkBackup } from "../../ui/src/data/ink-backup/ink-backup.ts";
import { FakeBackup } from "../../ui/src/data/ink-backup/testing.ts";
import type { RunBatch } from "../../ui/src/data/store/ink-records.ts";
import { strokeRow } from "../../ui/src/data/store/testing.ts";
import { saveNotes } from "../../ui/src/data/notes/note-rows.ts";
import { decodePoints, encodePoints } from "../../ui/src/data/store/points.ts";
import { compileSearch } from "../../ui/src/data/store/search-query.ts";
import { matchNotes } from "../../ui/src/data/store/search.ts";
import { chunks } from "../../ui/src/data/store/sql-helpers.ts";
import { inkScenario, openCopy, random, timed } from "./scenario.ts";

const NOTES = 10_000;
const SEARCH_ROUNDS = 60;
const POINTS = 1_000_000;
const RESTORED_POINTS = 1_000_000;
const POINTS_PER_STROKE = 100;

function percentile(samples: number[], p: number): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] as number;
}

async function openAndMigrate(invoke: Invoke, runs: number) {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const copy = openCopy(invoke, `open-${i}.db`);
    const [ms] = await timed(() => copy.filled());
    if (copy.state !== "available") throw new Error("the store did not open");
    samples.push(ms);
  }
  return {
    runs: samples.length,
    p50_ms: round(percentile(samples, 50)),
    p95_ms: round(percentile(samples, 95)),
  };
}

/** Words of 4 to 9 letters; the first ones are common, the last ones rare. */
function vocabulary(next: () => number, size: number): string[] {
  const letters = "abcdefghijklmnopqrstuvwxyz";
  return Array.from({ length: size }, () => {
    const length = 4 + Math.floor(next() * 6);
    return Array.from({ length }, () => letters[Math.floor(next() * 26)]).join("");
  });
}

async function search(invoke: Invoke) {
  const next = random(7);
  const words = vocabulary(next, 20_000);
  // Zipf-like: word k is picked with weight 1 / (k + 1).
  const weights = words.map((_, k) => 1 / (k + 1));
  const total = weights.reduce((a, b) => a + b, 0);
  const cumulative: number[] = [];
  weights.reduce((sum, w, k) => (cumulative[k] = sum + w / total), 0);
  const pick = () => {
    const r = next();
    let low = 0;
    let high = cumulative.length - 1;
    while (low < high) {
      const mid = (low + high) >> 1;
      if ((cumulative[mid] as number) < r) low = mid + 1;
      else high = mid;
    }
    return words[low] as string;
  };

  const copy = openCopy(invoke, "search.db");
  await copy.filled();
  const db = await loadDatabase(invoke, "search.db");
  await db.execute("INSERT INTO meta (key, value) VALUES ('filled', '1')");
  const documents = new Map<string, number>();
  const rows: string[][] = [];
  for (let i = 0; i < NOTES; i++) {
    const body: string[] = [];
    let length = 0;
    while (length < 2000) {
      const word = pick();
      body.push(word);
      length += word.length + 1;
    }
    for (const word of new Set(body)) documents.set(word, (documents.get(word) ?? 0) + 1);
    const paragraphs = chunks(body, 40).map((p) => `<p>${p.join(" ")}</p>`);
    rows.push([`note-${i}`, "space", `${pick()} ${pick()}`, paragraphs.join("")]);
  }
  // Written as the change feed writes notes: each page indexed in the operation that stores it.
  for (const part of chunks(rows, 200)) {
    const notes = part.map(([id, space_id, title, content]) => ({ id, space_id, title, content }));
    await copy.run(undefined, (db) => saveNotes(db, notes, null));
  }
  const copyFilled = openCopy(invoke, "search.db");
  const [firstMs, first] = await timed(() => copyFilled.searchNotes("space", "zzzz"));
  if (first?.partial !== false) throw new Error("the first search did not answer from everything");

  // Words found in a few dozen notes: what a person looks for.
  const byFrequency = (low: number, high: number) =>
    [...documents].filter(([, n]) => n >= low && n <= high).map(([w]) => w);
  const rare = byFrequency(20, 60);
  const common = byFrequency(400, 800);
  const queries = Array.from({ length: SEARCH_ROUNDS }, (_, i) => {
    const at = (list: string[]) => list[(i * 7919) % list.length] as string;
    switch (i % 3) {
      case 0:
        return at(rare);
      case 1:
        return `${at(common)} ${common[(i * 104729) % common.length]}`;
      default:
        return `${at(rare)} or ${rare[(i * 104729) % rare.length]} -${at(common)}`;
    }
  });

  const expressions = queries.map(compileSearch);
  // The bare MATCH answers ids; the store's own query answering the hits searchNotes answers
  // shows what the store adds beyond that query.
  const store: number[] = [];
  const bare: number[] = [];
  const rowsToo: number[] = [];
  let found = 0;
  const match = "SELECT rowid FROM note_text WHERE note_text MATCH ? ORDER BY rank";
  for (let i = 0; i < queries.length; i++) {
    const expression = expressions[i] as string;
    const runs: (() => Promise<void>)[] = [
      async () => {
        const [ms, notes] = await timed(() =>
          copyFilled.searchNotes("space", queries[i] as string),
        );
        store.push(ms);
        found += notes?.notes.length ?? 0;
      },
      async () => void bare.push((await timed(() => db.select(match, [expression])))[0]),
      async () => void rowsToo.push((await timed(() => matchNotes(db, "space", expression)))[0]),
    ];
    // Whichever runs first reads the pages from the file for the other two: each takes a turn.
    for (let k = 0; k < runs.length; k++)
      await (runs[(i + k) % runs.length] as () => Promise<void>)();
  }
  // A copy an older build left unindexed: its first search answers at once from what is
  // indexed (saying it is partial) while the background pass indexes everything.
  await db.execute("UPDATE notes SET text_stale = 1");
  const olderCopy = openCopy(invoke, "search.db");
  const indexed = new Promise<number>((resolve) => {
    const start = performance.now();
    olderCopy.onIndexProgress(({ indexed, total }) => {
      if (indexed === total) resolve(performance.now() - start);
    });
  });
  const [partialMs, partial] = await timed(() =>
    olderCopy.searchNotes("space", queries[0] as string),
  );
  if (partial?.partial !== true) throw new Error("the search during indexing was not partial");
  const backgroundMs = await indexed;

  const figures = (samples: number[]) => [percentile(samples, 50), percentile(samples, 95)];
  const [p50, p95] = figures(store) as [number, number];
  const [bare50, bare95] = figures(bare) as [number, number];
  const [rows50, rows95] = figures(rowsToo) as [number, number];
  return {
    notes: NOTES,
    searches: queries.length,
    mean_results: round(found / queries.length, 1),
    first_search_ms: round(firstMs),
    older_copy_first_search_ms: round(partialMs),
    older_copy_background_index_ms: round(backgroundMs),
    search_notes_p50_ms: round(p50),
    search_notes_p95_ms: round(p95),
    bare_match_p50_ms: round(bare50),
    bare_match_p95_ms: round(bare95),
    ratio_p50: round(p50 / bare50),
    ratio_p95: round(p95 / bare95),
    match_with_hits_p50_ms: round(rows50),
    match_with_hits_p95_ms: round(rows95),
    ratio_to_match_with_hits_p50: round(p50 / rows50),
    ratio_to_match_with_hits_p95: round(p95 / rows95),
  };
}

/**
 * A backup of RESTORED_POINTS points in strokes of 100, with one op after every stroke, cut into
 * pieces as a device backs it up; held by an in-memory service, so what is timed is the restore
 * itself: decompressing, reading the pieces and storing them.
 */
async function restoreBackup(invoke: Invoke, name: string) {
  const next = random(5);
  const service = new FakeBackup();
  const strokes = RESTORED_POINTS / POINTS_PER_STROKE;
  const batchFrom = (from: number): RunBatch => ({
    origin: "tablet",
    from,
    through: from,
    strokes: [],
    ops: [],
  });
  let batch = batchFrom(0);
  for (let i = 0; i < strokes; i++) {
    let x = next() * 800;
    let y = next() * 1000;
    const seq = 2 * i + 1;
    const stroke = strokeRow(`stroke-${i}`, {
      note_id: `note-${i % 50}`,
      page: 1 + (i % 3),
      origin: "tablet",
      seq,
      points: Array.from({ length: POINTS_PER_STROKE }, () => [
        (x += next() * 4 - 2),
        (y += next() * 4 - 2),
      ]),
    });
    batch.strokes.push(stroke);
    batch.ops.push({
      id: `op-${i}`,
      stroke_id: stroke.id,
      op: "move",
      payload: { x: 3, y: 4 },
      created_at: null,
      device_id: "tablet",
      origin: "tablet",
      seq: seq + 1,
      stamp: 1_700_000_000_000 + seq,
    });
    batch.through = seq + 1;
    if (batch.strokes.length + batch.ops.length === 2000 || i === strokes - 1) {
      await service.hold(batch);
      batch = batchFrom(batch.through);
    }
  }
  const copy = openCopy(invoke, name);
  await copy.filled();
  const warnings: unknown[] = [];
  const backup = new InkBackup({ store: copy, service, warn: (...why) => warnings.push(why) });
  const [ms] = await timed(() => backup.restore());
  if (warnings.length > 0 || !(await copy.backupRestored())) {
    throw new Error(`the restore failed: ${JSON.stringify(warnings)}`);
  }
  const held = await copy.linkHave();
  if (held["tablet"] !== 2 * strokes) throw new Error("the backup did not arrive whole");
  const pieces = service.pieces("tablet").length;
  const bytes = [...service.bytes.values()].reduce((sum, piece) => sum + piece.length, 0);
  return {
    points: RESTORED_POINTS,
    strokes,
    pieces,
    compressed_bytes_per_point: round(bytes / RESTORED_POINTS),
    ms: round(ms),
    points_per_second: Math.round((RESTORED_POINTS / ms) * 1000),
  };
}

function points() {
  const next = random(3);
  const strokes: number[][][] = [];
  for (let made = 0; made < POINTS; made += 100) {
    let x = next() * 800;
    let y = next() * 1000;
    strokes.push(Array.from({ length: 100 }, () => [(x += next() * 4 - 2), (y += next() * 4 - 2)]));
  }
  const encodeStart = performance.now();
  const blobs = strokes.map((s) => encodePoints(s));
  const encodeMs = performance.now() - encodeStart;
  const decodeStart = performance.now();
  let decoded = 0;
  for (const blob of blobs) decoded += decodePoints(blob).length;
  const decodeMs = performance.now() - decodeStart;
  if (decoded !== POINTS) throw new Error("points went missing");
  const bytes = blobs.reduce((sum, b) => sum + b.length, 0);
  return {
    points: POINTS,
    encode_points_per_second: Math.round((POINTS / encodeMs) * 1000),
    decode_points_per_second: Math.round((POINTS / decodeMs) * 1000),
    bytes_per_point: round(bytes / POINTS),
  };
}

export async function main(results: string): Promise<void> {
  const folder = mkdtempSync(join(tmpdir(), "trovek-store-bench-"));
  const bridge = createNodeSqlBridge({ folder });
  // The same without waiting for the disk: what the statements themselves cost.
  const memoryFolder = mkdtempSync(
    join(existsSync("/dev/shm") ? "/dev/shm" : tmpdir(), "trovek-store-bench-"),
  );
  const inMemory = createNodeSqlBridge({ folder: memoryFolder });
  try {
    const disk = bridge.invoke;
    const memory = inMemory.invoke;
    const ink = { disk: await inkScenario(disk), memory: await inkScenario(memory) };
    const figures = {
      bridge: "node (better-sqlite3); disk: files in a temporary folder, memory: on tmpfs",
      open_and_migrate: {
        disk: await openAndMigrate(disk, 5),
        memory: await openAndMigrate(memory, 20),
      },
      search_notes: await search(disk),
      save_ops: { disk: ink.disk.save_ops, memory: ink.memory.save_ops },
      link_run: { disk: ink.disk.link_run, memory: ink.memory.link_run },
      restore_backup: {
        disk: await restoreBackup(disk, "restore.db"),
        memory: await restoreBackup(memory, "restore.db"),
      },
      points: points(),
    };
    console.log(JSON.stringify(figures, null, 2));
    const found = figures.search_notes;
    console.log(
      `searchNotes p50/p95 ${found.search_notes_p50_ms}/${found.search_notes_p95_ms} ms` +
        ` beside a bare MATCH answering ids ${found.bare_match_p50_ms}/${found.bare_match_p95_ms} ms` +
        ` (${found.notes} notes, same run): ${found.ratio_p50}x/${found.ratio_p95}x`,
    );
    mkdirSync(dirname(results), { recursive: true });
    writeFileSync(results, `${JSON.stringify(figures, null, 2)}\n`);
  } finally {
    bridge.close();
    inMemory.close();
    rmSync(folder, { recursive: true, force: true });
    rmSync(memoryFolder, { recursive: true, force: true });
  }
}
