// Ink arriving from other devices: merged in place or reloaded, and the same picture whatever
// order the runs arrive in.

import { afterAll, describe, expect, it } from "vitest";
import type { OpRow, RunBatch, StrokeRow } from "../../data/store/ink-records.ts";
import { storeFixture } from "../../data/store/testing.ts";
import { applyLinked, type LinkedInk } from "./live.ts";
import { NOTE_PAGES, placeStrokes } from "./place.ts";
import { storeInkSource } from "./source.ts";
import { inkStroke, opRow } from "./testing.ts";

const belongs = (s: StrokeRow) => s.note_id === "n";

describe("merging a linked batch in place", () => {
  const stroke = inkStroke([[1, 1]], { ops: [opRow("move", { x: 1, y: 1 }, { stamp: 10 })] });
  const op = (stamp: number | null, strokeId = stroke.id) =>
    opRow("delete", {}, { stamp, stroke_id: strokeId });

  it.each([
    ["an op past the last stamp is appended", { strokes: [], ops: [op(11)] }, "merged"],
    ["an op at or before the last stamp reloads", { strokes: [], ops: [op(10)] }, "reload"],
    ["an op without a stamp reloads", { strokes: [], ops: [op(null)] }, "reload"],
    [
      "an op of another note's stroke is left out",
      { strokes: [], ops: [op(1, "elsewhere")] },
      "same",
    ],
    ["a new stroke of the note reloads", { strokes: [inkStroke([[2, 2]])], ops: [] }, "reload"],
    [
      "a new stroke of another note is left out",
      { strokes: [inkStroke([[2, 2]], { note_id: "m" })], ops: [] },
      "same",
    ],
  ])("%s", (_name, linked, outcome) => {
    const merged = applyLinked([stroke], linked, belongs);
    if (outcome === "reload") expect(merged).toBeNull();
    else if (outcome === "same") expect(merged).toEqual([stroke]);
    else {
      expect(merged?.[0]?.ops.map((o) => o.stamp)).toEqual([10, 11]);
      // The stroke object is a new one; the old keeps its log.
      expect(merged?.[0]).not.toBe(stroke);
      expect(stroke.ops).toHaveLength(1);
    }
  });
});

const fixture = storeFixture();
afterAll(() => fixture.close());

/** A seeded generator, so a failing order can be run again. */
function random(seed: number) {
  let state = seed;
  return () => (state = (state * 48271) % 2147483647) / 2147483647;
}

interface Run {
  origin: string;
  strokes: StrokeRow[];
  ops: OpRow[];
}

/** Three devices: each writes strokes, then moves, scales, rotates and deletes strokes of all. */
function scenario(): Run[] {
  const next = random(42);
  const origins = ["dev-a", "dev-b", "dev-c"];
  const runs: Run[] = origins.map((origin) => ({ origin, strokes: [], ops: [] }));
  const seqs = new Map(origins.map((o) => [o, 0]));
  const seq = (origin: string) => seqs.set(origin, seqs.get(origin)! + 1).get(origin)!;
  for (const run of runs) {
    for (let i = 0; i < 4; i++) {
      const x = Math.round(next() * 700);
      const y = Math.round(next() * 1000);
      run.strokes.push({
        ...inkStroke(
          [
            [x, y],
            [x + 20, y + 5],
            [x + 30, y + 30],
          ],
          { page: 1 + (i % 2) },
        ),
        id: `${run.origin}-s${i}`,
        created_at: `2024-05-01T09:0${i}:0${runs.indexOf(run)}.000Z`,
        origin: run.origin,
        seq: seq(run.origin),
      });
    }
  }
  const all = runs.flatMap((r) => r.strokes.map((s) => s.id));
  const kinds = [
    () => ({
      op: "move",
      payload: { x: next() * 50, y: next() * 50, page: next() < 0.3 ? 2 : undefined },
    }),
    () => ({ op: "scale", payload: { s: 0.5 + next(), rx: next() * 10, ry: next() * 10 } }),
    () => ({ op: "rotate", payload: { angle: next() * 3, rx: next() * 10, ry: 0 } }),
    () => ({ op: next() < 0.5 ? "delete" : "restore", payload: {} }),
  ];
  for (let stamp = 1000; stamp < 1060; stamp++) {
    const run = runs[Math.floor(next() * runs.length)]!;
    const { op, payload } = kinds[Math.floor(next() * kinds.length)]!();
    run.ops.push({
      ...opRow(op, payload),
      id: `op-${stamp}`,
      stroke_id: all[Math.floor(next() * all.length)]!,
      origin: run.origin,
      seq: seq(run.origin),
      stamp,
    });
  }
  return runs;
}

/** Each run cut into batches of `size` seqs, kept in order within the run. */
function batches(run: Run, size: number): RunBatch[] {
  const rows = [...run.strokes, ...run.ops];
  const through = Math.max(...rows.map((r) => r.seq!));
  const out: RunBatch[] = [];
  for (let from = 0; from < through; from += size) {
    const to = Math.min(through, from + size);
    const inRange = (r: { seq: number | null }) => r.seq! > from && r.seq! <= to;
    out.push({
      origin: run.origin,
      from,
      through: to,
      strokes: run.strokes.filter(inRange),
      ops: run.ops.filter(inRange),
    });
  }
  return out;
}

/** What the open note shows after every batch arrives in this order, merged as the layer does. */
let inPlace = 0;

async function openNoteReceiving(order: RunBatch[]) {
  const { copy } = await fixture.copy(fixture.name());
  await copy.filled();
  const source = storeInkSource(copy, { noteId: "n" });
  const heard: (LinkedInk | null)[] = [];
  source.subscribe((linked) => heard.push(linked));
  let shown = (await source.load()) ?? [];
  for (const batch of order) {
    await copy.receiveLink(batch);
    for (const linked of heard.splice(0)) {
      const merged = linked && applyLinked(shown, linked, source.belongs);
      if (merged) inPlace++;
      shown = merged ?? (await source.load()) ?? [];
    }
  }
  return { shown, stored: (await source.load()) ?? [] };
}

function picture(strokes: Parameters<typeof placeStrokes>[0]) {
  const round = (v: number) => Math.round(v * 1000) / 1000 + 0;
  return placeStrokes(strokes, NOTE_PAGES).map((p) => ({
    id: p.stroke.id,
    bounds: Object.values(p.bounds).map(round),
    scale: round(p.display.transform.scale),
    angle: round(p.display.transform.angle),
    page: p.display.page,
  }));
}

describe("the same strokes and operations in any order", () => {
  it("give the same picture, merged in place or read back", async () => {
    const runs = scenario();
    const next = random(7);
    let expected: ReturnType<typeof picture> | null = null;
    for (let trial = 0; trial < 12; trial++) {
      // Interleave the runs' batches at random, each run's own in order.
      const queues = runs.map((run) => batches(run, 1 + Math.floor(next() * 6)));
      const order: RunBatch[] = [];
      while (queues.some((q) => q.length > 0)) {
        const open = queues.filter((q) => q.length > 0);
        order.push(open[Math.floor(next() * open.length)]!.shift()!);
      }
      const { shown, stored } = await openNoteReceiving(order);
      expect(picture(shown)).toEqual(picture(stored));
      expected ??= picture(stored);
      expect(picture(stored)).toEqual(expected);
    }
    expect(expected!.length).toBeGreaterThan(3);
    // Both roads were taken: batches merged in place and reloads.
    expect(inPlace).toBeGreaterThan(0);
  });
});
