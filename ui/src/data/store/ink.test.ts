import { afterAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../sql/client.ts";
import { changed, type ChangeSet } from "./change-set.ts";
import { runBatchFromWire, runBatchToWire, type RunBatch, type StrokeRow } from "./ink-records.ts";
import { encodePoints, toHex } from "./points.ts";
import { storeFixture, strokeRow as stroke } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

async function openCopy(now?: () => number) {
  const opened = await fixture.copy(fixture.name(), now ? { now } : {});
  await opened.copy.filled();
  return opened;
}

async function insertStrokes(db: SqlDatabase, strokes: StrokeRow[]): Promise<void> {
  for (const s of strokes) {
    await db.execute(
      "INSERT INTO strokes (id, note_id, document_id, page, created_at, origin, seq, points)" +
        " VALUES (?, ?, ?, ?, ?, ?, ?, unhex(?))",
      [
        s.id,
        s.note_id,
        s.document_id,
        s.page,
        s.created_at,
        s.origin,
        s.seq,
        toHex(encodePoints(s.points)),
      ],
    );
  }
}

async function insertOps(db: SqlDatabase, rows: (string | number | null)[][]): Promise<void> {
  // [id, stroke_id, op, payload, created_at, origin, seq, stamp]
  for (const row of rows) {
    await db.execute(
      "INSERT INTO ops (id, stroke_id, op, payload, created_at, origin, seq, stamp)" +
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      row,
    );
  }
}

describe("reading ink", () => {
  it("orders strokes by created_at (missing last, then as inserted) and ops by stamp or time", async () => {
    const { copy, db } = await openCopy();
    await insertStrokes(db, [
      stroke("undated", { note_id: "n", created_at: null }),
      stroke("later", { note_id: "n", created_at: "2024-05-01T10:00:00.000Z" }),
      stroke("early", {
        note_id: "n",
        points: [
          [0.5, 1.25],
          [3, 4],
        ],
      }),
      stroke("early-too", { note_id: "n" }),
      stroke("elsewhere", { note_id: "other" }),
    ]);
    // 2024-05-01T09:00:00.000Z is 1714554000000 ms.
    await insertOps(db, [
      ["by-time", "early", "move", '{"x":1,"y":2}', "2024-05-01T09:00:00.250Z", "a", 1, null],
      ["by-stamp", "early", "delete", null, null, "a", 2, 1714554000500],
      ["no-key", "early", "restore", "{}", null, "a", 3, null],
      ["tie-b", "early", "scale", '{"s":2,"rx":0,"ry":0}', null, "b", 1, 1714554000100],
      ["tie-a", "early", "rotate", "not json", null, "a", 4, 1714554000100],
      ["tie-a-later", "early", "move", "{}", null, "a", 5, 1714554000100],
      ["on-later", "later", "delete", null, null, "a", 6, 5],
    ]);

    const strokes = (await copy.noteStrokes("n")) ?? [];
    expect(strokes.map((s) => s.id)).toEqual(["early", "early-too", "later", "undated"]);
    const [early] = strokes;
    expect(early?.points).toEqual([
      [0.5, 1.25],
      [3, 4],
    ]);
    expect(early?.ops.map((o) => o.id)).toEqual([
      "tie-a",
      "tie-a-later",
      "tie-b",
      "by-time",
      "by-stamp",
      "no-key",
    ]);
    expect(early?.ops.map((o) => o.payload)).toEqual([
      null,
      {},
      { s: 2, rx: 0, ry: 0 },
      { x: 1, y: 2 },
      null,
      {},
    ]);
    expect(strokes[2]?.ops.map((o) => o.id)).toEqual(["on-later"]);
    expect(strokes[3]?.ops).toEqual([]);
  });

  it("reads a document's strokes, and a note's first page with the strokes moved onto it", async () => {
    const { copy, db } = await openCopy();
    await insertStrokes(db, [
      stroke("page-1", { note_id: "n", page: 1 }),
      stroke("moved", { note_id: "n", page: 2 }),
      stroke("scaled", { note_id: "n", page: 3 }),
      stroke("deleted", { note_id: "n", page: 2 }),
      stroke("still", { note_id: "n", page: 4 }),
      stroke("in-pdf", { document_id: "d", page: 7 }),
    ]);
    await insertOps(db, [
      ["m", "moved", "move", '{"x":0,"y":-1057,"page":1}', null, null, null, 1],
      ["s", "scaled", "scale", '{"s":2,"rx":0,"ry":0}', null, null, null, 2],
      ["d", "deleted", "delete", "{}", null, null, null, 3],
    ]);
    const ids = (strokes: { id: string }[] | null) => strokes?.map((s) => s.id);
    expect(ids(await copy.noteFirstPageStrokes("n"))).toEqual(["page-1", "moved", "scaled"]);
    expect(ids(await copy.documentStrokes("d"))).toEqual(["in-pdf"]);
    expect(ids(await copy.noteStrokes("none"))).toEqual([]);
  });
});

describe("own ink runs", () => {
  it("numbers ops in order with strictly increasing stamps within one millisecond", async () => {
    const { copy, db } = await openCopy(() => 1000);
    let told = 0;
    copy.onLinkChange(() => told++);
    const origin = await copy.linkDevice();

    expect(
      await copy.saveOps([
        { id: "o1", stroke_id: "k", op: "move", payload: { x: 1, y: 2 }, device_id: "desk" },
        { id: "o2", stroke_id: "k", op: "delete" },
      ]),
    ).toBe(true);
    expect(
      await db.select("SELECT id, origin, seq, stamp, created_at, payload FROM ops ORDER BY seq"),
    ).toEqual([
      { id: "o1", origin, seq: 1, stamp: 1000, created_at: null, payload: '{"x":1,"y":2}' },
      { id: "o2", origin, seq: 2, stamp: 1001, created_at: null, payload: null },
    ]);
    expect(await copy.linkHave()).toEqual({ [origin as string]: 2 });
    expect(told).toBe(1);

    // A repeat keeps its place in the numbering but is stored once: the run has a gap.
    await copy.saveOps([
      { id: "o1", stroke_id: "k", op: "move" },
      { id: "o3", stroke_id: "k", op: "restore" },
      { id: "o3", stroke_id: "k", op: "restore" },
    ]);
    expect(await db.select("SELECT id, seq, stamp FROM ops ORDER BY seq")).toEqual([
      { id: "o1", seq: 1, stamp: 1000 },
      { id: "o2", seq: 2, stamp: 1001 },
      { id: "o3", seq: 4, stamp: 1003 },
    ]);
    expect(await copy.linkHave()).toEqual({ [origin as string]: 5 });
    expect(await db.select("SELECT value FROM meta WHERE key = 'link_clock'")).toEqual([
      { value: "1004" },
    ]);
    expect(await copy.linkDevice()).toBe(origin);
  });

  it("numbers strokes written here in the same run as ops, and offers them to peers", async () => {
    const { copy } = await openCopy(() => 1000);
    let told = 0;
    copy.onLinkChange(() => told++);
    const origin = (await copy.linkDevice()) as string;
    const written = stroke("w", {
      note_id: "n",
      device_id: null,
      points: [
        [1.5, 2.25],
        [3, 4],
      ],
    });
    expect(await copy.saveStrokes([written])).toBe(true);
    await copy.saveOps([
      { id: "o1", stroke_id: "w", op: "delete", created_at: "2024-05-02T00:00:00.000Z" },
    ]);
    // Saved again (a retry): stored once, its first numbering kept.
    await copy.saveStrokes([written]);

    const [read] = (await copy.noteStrokes("n")) ?? [];
    expect(read).toMatchObject({
      id: "w",
      origin,
      seq: 1,
      device_id: origin,
      points: [
        [1.5, 2.25],
        [3, 4],
      ],
    });
    expect(read?.ops).toMatchObject([{ id: "o1", seq: 2, created_at: "2024-05-02T00:00:00.000Z" }]);
    const batch = await copy.linkBatch(origin, 0);
    expect([batch?.strokes.map((s) => s.id), batch?.ops.map((o) => o.id)]).toEqual([["w"], ["o1"]]);
    expect(told).toBe(3);
  });

  it("refuses a stroke without an id or points, storing nothing", async () => {
    const { copy, db } = await openCopy();
    const bad = [stroke("ok"), { ...stroke("no-points"), points: null }];
    expect(await copy.saveStrokes(bad as never)).toBe(false);
    expect(await db.select("SELECT id FROM strokes")).toEqual([]);
  });

  it("stamps after the highest stamp seen even when the wall clock is behind", async () => {
    const { copy, db } = await openCopy(() => 1000);
    await db.execute("INSERT INTO meta (key, value) VALUES ('link_clock', '5000')");
    await copy.saveOps([{ id: "o1", stroke_id: "k", op: "delete" }]);
    expect(await db.select("SELECT stamp FROM ops")).toEqual([{ stamp: 5001 }]);
  });

  it("refuses ops without their ids, storing and telling nothing", async () => {
    const { copy, db, warnings } = await openCopy();
    let told = 0;
    copy.onLinkChange(() => told++);
    const bad = [
      { id: "o1", stroke_id: "k", op: "move" },
      { id: "o2", op: "delete" },
    ];
    expect(await copy.saveOps(bad as never)).toBe(false);
    expect([told, await copy.linkHave(), await db.select("SELECT id FROM ops")]).toEqual([
      0,
      {},
      [],
    ]);
    expect(warnings).toHaveLength(1);
  });
});

/** Run X holding seq 1–5: strokes 1 and 3, ops 2, 4 and 5; and a row of another run. */
async function mixedRun(db: SqlDatabase): Promise<void> {
  await insertStrokes(db, [
    stroke("s1", { note_id: "n", origin: "X", seq: 1 }),
    stroke("s3", { document_id: "d", origin: "X", seq: 3 }),
    stroke("y1", { note_id: "n", origin: "Y", seq: 2 }),
  ]);
  await insertOps(db, [
    ["o2", "s1", "move", '{"x":1,"y":1}', null, "X", 2, 10],
    ["o4", "s3", "delete", "{}", null, "X", 4, 11],
    ["o5", "s1", "restore", "{}", null, "X", 5, 12],
  ]);
  await db.execute("INSERT INTO link_have VALUES ('X', 5), ('Y', 2)");
}

describe("run batches", () => {
  it("cut a run after at most limit rows", async () => {
    const { copy, db } = await openCopy();
    await mixedRun(db);
    const slice = async (from: number, limit?: number) => {
      const batch = await copy.linkBatch("X", from, limit);
      return (
        batch && [
          batch.from,
          batch.through,
          batch.strokes.map((s) => s.id),
          batch.ops.map((o) => o.id),
        ]
      );
    };
    expect(await slice(0, 2)).toEqual([0, 2, ["s1"], ["o2"]]);
    expect(await slice(2, 2)).toEqual([2, 4, ["s3"], ["o4"]]);
    expect(await slice(4, 2)).toEqual([4, 5, [], ["o5"]]);
    expect(await slice(5, 2)).toBeNull();
    expect(await slice(0)).toEqual([0, 5, ["s1", "s3"], ["o2", "o4", "o5"]]);
    expect(await copy.linkBatch("unknown", 0)).toBeNull();
  });

  it("carry every column, points decoded and payloads parsed", async () => {
    const { copy, db } = await openCopy();
    await mixedRun(db);
    const batch = await copy.linkBatch("X", 0, 2);
    expect(batch).toEqual({
      origin: "X",
      from: 0,
      through: 2,
      strokes: [
        stroke("s1", {
          note_id: "n",
          origin: "X",
          seq: 1,
          tool: null,
          color: null,
          width: null,
          written_zoom: null,
          device_id: null,
        }),
      ],
      ops: [
        {
          id: "o2",
          stroke_id: "s1",
          op: "move",
          payload: { x: 1, y: 1 },
          created_at: null,
          device_id: null,
          origin: "X",
          seq: 2,
          stamp: 10,
        },
      ],
    });
  });

  it("reach what is held even when the last rows of the run are missing", async () => {
    const { copy, db } = await openCopy();
    await mixedRun(db);
    await db.execute("UPDATE link_have SET seq = 8 WHERE origin = 'X'");
    expect((await copy.linkBatch("X", 4, 2))?.through).toBe(8);
  });

  it("travel as JSON with base64 points, which a reader also takes as lists", () => {
    const batch: RunBatch = {
      origin: "X",
      from: 0,
      through: 2,
      strokes: [
        stroke("s1", {
          origin: "X",
          seq: 1,
          points: [
            [1.234, -5],
            [7, 8],
          ],
        }),
      ],
      ops: [],
    };
    const wire = runBatchToWire(batch);
    const parsed = JSON.parse(wire) as { strokes: { points: unknown }[] };
    expect(typeof parsed.strokes[0]?.points).toBe("string");
    const back = runBatchFromWire(wire);
    expect(back.strokes[0]?.points).toEqual([
      [1.23, -5],
      [7, 8],
    ]);
    expect(back).toEqual({
      ...batch,
      strokes: [
        {
          ...batch.strokes[0],
          points: [
            [1.23, -5],
            [7, 8],
          ],
        },
      ],
    });

    const listed = {
      ...parsed,
      strokes: [
        { id: "a", points: [[1, 2]] },
        { id: "b", points: "%%%" },
      ],
    };
    expect(runBatchFromWire(listed).strokes.map((s) => s.points)).toEqual([[[1, 2]], []]);
    expect(() => runBatchFromWire({ origin: "X", from: 0, strokes: [], ops: [] })).toThrow(
      "Not a run batch",
    );
  });
});

describe("receiving a batch", () => {
  async function holding(seq: number) {
    const opened = await openCopy();
    await opened.db.execute("INSERT INTO link_have VALUES ('X', ?)", [seq]);
    const changes: ChangeSet[] = [];
    opened.copy.onChange((change) => changes.push(change));
    return { ...opened, changes };
  }

  const batch = (
    from: number,
    through: number,
    strokes: StrokeRow[] = [],
    ops: RunBatch["ops"] = [],
  ) => ({
    origin: "X",
    from,
    through,
    strokes,
    ops,
  });

  it.each([
    ["starting past what is held (a gap)", 10, 12, false, 8],
    ["ending at what is held", 5, 8, true, 8],
    ["ending below what is held", 0, 7, true, 8],
  ])("stores nothing for a batch %s", async (_, from, through, answer, held) => {
    const { copy, db, changes } = await holding(8);
    const rows = [stroke("new", { note_id: "n", origin: "X", seq: through })];
    expect(await copy.receiveLink(batch(from, through, rows))).toBe(answer);
    expect(await copy.linkHave()).toEqual({ X: held });
    expect(await db.select("SELECT id FROM strokes")).toEqual([]);
    expect(changes).toEqual([]);
  });

  it("stores what continues the run, keeps rows already here, and tells which ink changed", async () => {
    const { copy, db, changes } = await holding(8);
    await insertStrokes(db, [
      stroke("known-without-run", { note_id: "n2" }),
      stroke("known-in-run", { note_id: "n3", origin: "Z", seq: 1 }),
      stroke("pdf-stroke", { document_id: "d" }),
    ]);
    const rows = [
      stroke("fresh", { note_id: "n1", origin: "X", seq: 9, points: [[5, 6]] }),
      stroke("known-without-run", { note_id: "changed", origin: "X", seq: 10 }),
      stroke("known-in-run", { note_id: "changed", origin: "X", seq: 11 }),
      stroke("old", { note_id: "n9", origin: "X", seq: 8 }),
      stroke("other-run", { note_id: "n9", origin: "Y", seq: 12 }),
    ];
    const ops = [
      {
        id: "op-pdf",
        stroke_id: "pdf-stroke",
        op: "delete",
        payload: {},
        created_at: null,
        device_id: null,
        origin: "X",
        seq: 12,
        stamp: 777,
      },
      {
        id: "op-old",
        stroke_id: "fresh",
        op: "delete",
        payload: {},
        created_at: null,
        device_id: null,
        origin: "X",
        seq: 7,
        stamp: 999,
      },
    ];
    expect(await copy.receiveLink(batch(8, 14, rows, ops))).toBe(true);

    expect(await db.select("SELECT id, note_id, origin, seq FROM strokes ORDER BY id")).toEqual([
      { id: "fresh", note_id: "n1", origin: "X", seq: 9 },
      { id: "known-in-run", note_id: "n3", origin: "Z", seq: 1 },
      { id: "known-without-run", note_id: "n2", origin: "X", seq: 10 },
      { id: "pdf-stroke", note_id: null, origin: null, seq: null },
    ]);
    expect((await copy.noteStrokes("n1"))?.[0]?.points).toEqual([[5, 6]]);
    expect(await db.select("SELECT id, payload, stamp FROM ops")).toEqual([
      { id: "op-pdf", payload: "{}", stamp: 777 },
    ]);
    expect(await copy.linkHave()).toEqual({ X: 14 });
    expect(await db.select("SELECT value FROM meta WHERE key = 'link_clock'")).toEqual([
      { value: "777" },
    ]);

    expect(changes).toHaveLength(1);
    const [change] = changes;
    expect([...changed(change!, "ink")].sort()).toEqual(["n1", "n2"]);
    expect([...changed(change!, "documents")]).toEqual(["d"]);
    expect(change?.linked?.strokes.map((s) => s.id)).toEqual(["fresh", "known-without-run"]);
    expect(change?.linked?.ops.map((o) => o.id)).toEqual(["op-pdf"]);
  });

  it("moves a whole run between two stores batch by batch", async () => {
    const sender = await openCopy(() => 1000);
    const receiver = await openCopy();
    const origin = (await sender.copy.linkDevice()) as string;
    await insertStrokes(sender.db, [stroke("k", { note_id: "n", origin, seq: 1 })]);
    await sender.db.execute("INSERT INTO link_have VALUES (?, 1)", [origin]);
    const ops = Array.from({ length: 449 }, (_, i) => ({
      id: `op-${i}`,
      stroke_id: "k",
      op: "move",
    }));
    await sender.copy.saveOps(ops);

    let from = 0;
    let batches = 0;
    for (
      let next = await sender.copy.linkBatch(origin, from);
      next;
      next = await sender.copy.linkBatch(origin, from)
    ) {
      expect(await receiver.copy.receiveLink(runBatchFromWire(runBatchToWire(next)))).toBe(true);
      from = next.through;
      batches++;
    }
    expect(batches).toBe(3);
    expect(await receiver.copy.linkHave()).toEqual({ [origin]: 450 });
    const received = await receiver.copy.noteStrokes("n");
    expect(received?.[0]?.ops.map((o) => o.seq)).toEqual(
      Array.from({ length: 449 }, (_, i) => i + 2),
    );
  });
});
