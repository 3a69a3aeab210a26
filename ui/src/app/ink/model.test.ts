import { describe, expect, it } from "vitest";
import type { NewOp } from "../../data/store/ink.ts";
import type { StrokeRow } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";
import { previewPoints } from "./frame.ts";
import { InkModel, UNDO_LIMIT, type InkSaver } from "./model.ts";
import { inverseOf, makeOp, moveOp } from "./ops.ts";
import { NOTE_PAGES } from "./place.ts";
import { inkStroke, opRow, rounded } from "./testing.ts";
import { deriveTransform, displayStroke } from "./transform.ts";

function setUp(saver: Partial<InkSaver> = {}) {
  const saved: { ops: NewOp[][]; strokes: StrokeRow[][] } = { ops: [], strokes: [] };
  const warnings: string[] = [];
  const model = new InkModel({
    pages: NOTE_PAGES,
    saver: {
      saveOps: async (ops) => (saved.ops.push([...ops]), true),
      saveStrokes: async (strokes) => (saved.strokes.push([...strokes]), true),
      ...saver,
    },
    warn: (message) => warnings.push(message),
  });
  const a = inkStroke([
    [100, 100],
    [150, 100],
  ]);
  const b = inkStroke(
    [
      [100, 300],
      [150, 320],
    ],
    { page: 2 },
  );
  model.setStrokes([a, b]);
  return { model, saved, warnings, a, b };
}

const drawn = (model: InkModel) =>
  Object.fromEntries(model.placed.map((p) => [p.stroke.id, rounded(p.points)]));

const around = (x: number, y: number, size: number): Point[] => [
  [x - size, y - size],
  [x + size, y - size],
  [x + size, y + size],
  [x - size, y + size],
];

describe("moving, scaling and rotating a selection", () => {
  it("scaling by 2 about a pivot and undoing puts every point back", async () => {
    const { model } = setUp();
    const before = drawn(model);
    model.selectLasso(around(125, 100, 40));
    const frame = model.frame(1)!;
    model.setPreview({ kind: "scale", s: 2, ax: frame.corners[0].x, ay: frame.corners[0].y });
    model.commitPreview();
    expect(drawn(model)).not.toEqual(before);
    model.undo();
    expect(drawn(model)).toEqual(before);
  });

  it.each([
    ["move", { kind: "move" as const, dx: 30, dy: 1200 }],
    ["rotate", { kind: "rotate" as const, angle: 0.7, cx: 300, cy: 1200 }],
    ["scale", { kind: "scale" as const, s: 0.5, ax: 10, ay: 1100 }],
  ])("a committed %s draws where the preview showed, on both pages", (_name, preview) => {
    const { model, a, b } = setUp();
    model.selectLasso([
      [0, 0],
      [800, 0],
      [800, 1600],
      [0, 1600],
    ]);
    expect([...model.selected]).toEqual([a.id, b.id]);
    model.setPreview(preview);
    const shown = model.placed.map((p) => rounded(previewPoints(preview, p.points)));
    model.commitPreview();
    expect(model.placed.map((p) => rounded(p.points))).toEqual(shown);
    expect(model.preview).toBeNull();
  });

  it("a move keeps the stroke's page, and the region moves with the selection", () => {
    const { model, b } = setUp();
    b.ops.push(opRow("move", { x: 1, y: 1, page: 2 }));
    model.setStrokes([...model.strokes]);
    const lasso = around(125, 1057 + 310, 40);
    model.selectLasso(lasso);
    model.setPreview({ kind: "move", dx: 5, dy: 7 });
    model.commitPreview();
    expect(b.ops.at(-1)?.payload).toEqual({ x: 6, y: 8, page: 2 });
    expect(model.region).toEqual(lasso.map(([x, y]) => [(x as number) + 5, (y as number) + 7]));
  });
});

describe("undo and redo", () => {
  it("restore the region and angle from before and after across selection changes", () => {
    const { model, a, b } = setUp();
    const lassoA = around(125, 100, 40);
    model.selectLasso(lassoA);
    const frame = model.frame(1)!;
    model.setPreview({ kind: "rotate", angle: 0.5, cx: frame.center.x, cy: frame.center.y });
    model.commitPreview();
    const regionAfter = model.region;
    expect(model.angle).toBeCloseTo(0.5);

    // Select the other stroke, then undo the rotation of the first.
    model.selectLasso(around(125, 1057 + 310, 40));
    expect([...model.selected]).toEqual([b.id]);
    model.undo();
    expect([...model.selected]).toEqual([a.id]);
    expect([model.region, model.angle]).toEqual([lassoA, 0]);
    expect(deriveTransform(a.points[0], a.ops).angle).toBeCloseTo(0);

    model.redo();
    expect([model.region, model.angle]).toEqual([regionAfter, 0.5]);
    expect(deriveTransform(a.points[0], a.ops).angle).toBeCloseTo(0.5);
    // Undo and redo append: the log only grows.
    expect(a.ops.map((o) => o.op)).toEqual(["rotate", "rotate", "rotate"]);
  });

  it("a new change clears the redo stack", () => {
    const { model } = setUp();
    model.selectLasso(around(125, 100, 40));
    model.setPreview({ kind: "move", dx: 1, dy: 0 });
    model.commitPreview();
    model.undo();
    expect(model.canRedo).toBe(true);
    model.setPreview({ kind: "move", dx: 2, dy: 0 });
    model.commitPreview();
    expect(model.canRedo).toBe(false);
  });

  it(`keeps at most ${UNDO_LIMIT} entries, dropping the oldest`, () => {
    const { model, a } = setUp();
    model.selectLasso(around(125, 100, 40));
    for (let i = 0; i < UNDO_LIMIT + 5; i++) {
      model.setPreview({ kind: "move", dx: 1, dy: 0 });
      model.commitPreview();
    }
    let undone = 0;
    while (model.undo()) undone++;
    expect(undone).toBe(UNDO_LIMIT);
    expect(displayStroke(a).transform.move).toEqual({ x: 5, y: 0 });
  });

  it("deleting a selection clears it; undo shows and selects the strokes again", () => {
    const { model, a } = setUp();
    model.selectLasso(around(125, 100, 40));
    expect(model.deleteSelected()).toBe(true);
    expect([model.selected.size, model.region, model.placed.length]).toEqual([0, null, 1]);
    model.undo();
    expect([...model.selected]).toEqual([a.id]);
    expect(model.placed.length).toBe(2);
  });

  it("a written stroke is undone by a delete and redone by a restore, without selecting it", async () => {
    const { model, saved } = setUp();
    const written = inkStroke(
      [
        [5, 5],
        [9, 9],
      ],
      { created_at: "2030-01-01T00:00:00.000Z" },
    );
    model.addStroke(written);
    expect(model.strokes.at(-1)).toBe(written);
    model.undo();
    expect(model.placed.some((p) => p.stroke === written)).toBe(false);
    model.redo();
    expect(model.placed.some((p) => p.stroke === written)).toBe(true);
    expect(model.selected.size).toBe(0);
    await model.saved();
    expect(saved.strokes).toHaveLength(1);
    expect(saved.strokes[0]![0]).not.toHaveProperty("ops");
    expect(saved.ops.map((batch) => batch.map((o) => o.op))).toEqual([["delete"], ["restore"]]);
  });

  it("one eraser gesture is one entry", () => {
    const { model, a, b } = setUp();
    model.erase([a.id]);
    model.erase([b.id, a.id]);
    model.endErase();
    expect(model.placed).toEqual([]);
    model.undo();
    expect(model.placed.map((p) => p.stroke.id)).toEqual([a.id, b.id]);
    expect(model.canUndo).toBe(false);
  });
});

describe("selecting", () => {
  it("a lasso around empty space clears the selection and leaves no region", () => {
    const { model } = setUp();
    model.selectLasso(around(125, 100, 40));
    model.selectLasso(around(600, 600, 20));
    expect([model.selected.size, model.region, model.frame(1)]).toEqual([0, null, null]);
  });

  it("strokes deleted or gone from a reload drop out of the selection", () => {
    const { model, b } = setUp();
    model.selectLasso([
      [0, 0],
      [800, 0],
      [800, 1600],
      [0, 1600],
    ]);
    model.setStrokes([b]);
    expect([...model.selected]).toEqual([b.id]);
  });

  it("the frame without a region bounds the drawn points enlarged by the largest half width", () => {
    const { model, a } = setUp();
    model.selectAt(120, 101, 4);
    expect([...model.selected]).toEqual([a.id]);
    const frame = model.frame(1)!;
    expect(frame.corners.map((c) => [c.x, c.y])).toEqual([
      [99, 99],
      [151, 99],
      [151, 101],
      [99, 101],
    ]);
    expect([frame.handle.x, frame.handle.y]).toEqual([125, 99 - 28]);
  });
});

describe("saving", () => {
  it("saves batches in order, logging failures and going on", async () => {
    let calls = 0;
    const order: string[] = [];
    const { model, warnings } = setUp({
      saveOps: async (ops) => {
        calls++;
        if (calls === 1) throw new Error("disk full");
        order.push(ops[0]!.op);
        return calls !== 2;
      },
    });
    model.selectLasso(around(125, 100, 40));
    model.setPreview({ kind: "move", dx: 1, dy: 0 });
    model.commitPreview();
    model.deleteSelected();
    model.undo();
    await model.saved();
    expect(order).toEqual(["delete", "restore"]);
    expect(warnings).toEqual([
      "Ink layer: saving failed:",
      "Ink layer: the local copy did not take the ink.",
    ]);
  });
});

describe("the inverse of a batch", () => {
  const stroke = inkStroke([[0, 0]], { ops: [opRow("move", { x: 3, y: 4, page: 2 })] });
  const strokes = new Map([[stroke.id, stroke]]);
  const id = stroke.id;
  const payloads = (ops: { op: string; payload: unknown }[]) => ops.map((o) => [o.op, o.payload]);

  it.each([
    [
      "move back to where it was, page included",
      [moveOp(id, 9, 9, null)],
      [["move", { x: 3, y: 4, page: 2 }]],
    ],
    [
      "two moves: back through the batch, last first",
      [moveOp(id, 5, 5, null), moveOp(id, 7, 7, 3)],
      [
        ["move", { x: 5, y: 5 }],
        ["move", { x: 3, y: 4, page: 2 }],
      ],
    ],
    ["scale", [makeOp(id, "scale", { s: 2, rx: 1, ry: 3 })], [["scale", { s: 0.5, rx: 2, ry: 6 }]]],
    ["delete", [makeOp(id, "delete")], [["restore", {}]]],
    ["restore", [makeOp(id, "restore")], [["delete", {}]]],
  ])("%s", (_name, ops, expected) => {
    expect(payloads(inverseOf(ops, strokes))).toEqual(expected);
  });

  it("a rotation and its inverse leave every drawn point where it was", () => {
    const s = inkStroke([
      [10, 10],
      [40, 25],
      [5, 60],
    ]);
    const before = rounded(displayStroke(s).points);
    const turn = [makeOp(s.id, "rotate", { angle: 1.1, rx: 17, ry: -4 })];
    const back = inverseOf(turn, new Map([[s.id, s]]));
    s.ops.push(...[...turn, ...back].map((o) => opRow(o.op, o.payload)));
    expect(rounded(displayStroke(s).points)).toEqual(before);
  });
});
