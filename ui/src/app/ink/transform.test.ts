import { describe, expect, it } from "vitest";
import { inkStroke, opRow, rounded } from "./testing.ts";
import { deriveTransform, displayStroke, originOf } from "./transform.ts";

const HALF_TURN = Math.PI;

describe("the derived transform", () => {
  const first = [10, 20];
  it.each([
    ["no ops", [], { move: { x: 0, y: 0 }, shift: { x: 0, y: 0 }, scale: 1, angle: 0, page: null }],
    [
      "a move sets the total translation",
      [opRow("move", { x: 1, y: 2 }), opRow("move", { x: 5, y: 6 })],
      { move: { x: 5, y: 6 }, page: null },
    ],
    ["a move with a page", [opRow("move", { x: 0, y: 0, page: 3 })], { page: 3 }],
    [
      "a page that is not an integer ≥ 1 is none",
      [opRow("move", { x: 0, y: 0, page: 1.5 }), opRow("move", { x: 0, y: 0, page: 0 })],
      { page: null },
    ],
    [
      "a scale about a pivot",
      [opRow("scale", { s: 2, rx: 4, ry: -2 })],
      { scale: 2, shift: { x: -4, y: 2 } },
    ],
    [
      "a scale of 0 or less is ignored",
      [opRow("scale", { s: 0, rx: 4, ry: 4 }), opRow("scale", { s: -2, rx: 1, ry: 1 })],
      { scale: 1, shift: { x: 0, y: 0 } },
    ],
    [
      "a missing s counts as 1",
      [opRow("scale", { rx: 4, ry: 4 })],
      { scale: 1, shift: { x: 0, y: 0 } },
    ],
    [
      "a rotation about a pivot",
      [opRow("rotate", { angle: HALF_TURN, rx: 1, ry: 0 })],
      { angle: 3.141592654, shift: { x: 2, y: 0 } },
    ],
    [
      "non-numeric numbers count as 0",
      [opRow("move", { x: "7", y: null }), opRow("rotate", { angle: "1", rx: 3 })],
      { move: { x: 0, y: 0 }, angle: 0 },
    ],
    [
      "a payload that is not an object",
      [opRow("move", "x=1"), opRow("scale", null)],
      { move: { x: 0, y: 0 }, scale: 1 },
    ],
    [
      "an unknown kind changes nothing",
      [opRow("warp", { x: 1 })],
      { move: { x: 0, y: 0 }, scale: 1, deleted: false },
    ],
  ])("%s", (_name, ops, expected) => {
    const t = deriveTransform(first, ops);
    // Rounded: a half turn leaves sin(π) ≈ 1e-16 behind.
    const tidy = JSON.parse(
      JSON.stringify(t, (_k, v) => (typeof v === "number" ? Math.round(v * 1e9) / 1e9 + 0 : v)),
    );
    expect(tidy).toMatchObject({ anchor: { x: 10, y: 20 }, ...expected });
  });

  it.each([
    ["delete hides", ["delete"], true],
    ["restore after delete shows", ["delete", "restore"], false],
    ["the last of them counts", ["delete", "restore", "delete"], true],
    ["restore alone shows", ["restore"], false],
  ])("%s", (_name, kinds, deleted) => {
    expect(
      deriveTransform(
        first,
        kinds.map((k) => opRow(k)),
      ).deleted,
    ).toBe(deleted);
  });

  it("anchors at (0, 0) without points, and keeps the origin as anchor + move + shift", () => {
    const t = deriveTransform(undefined, [
      opRow("move", { x: 3, y: 4 }),
      opRow("scale", { s: 3, rx: 1, ry: 1 }),
    ]);
    expect(originOf(t)).toEqual({ x: 3 - 2, y: 4 - 2 });
  });
});

describe("drawn points", () => {
  it.each([
    [
      "translated with scale 1 and angle 0",
      [opRow("move", { x: 5, y: -5 })],
      [
        [5, 15],
        [15, 15],
      ],
    ],
    [
      "scaled about the first point's origin",
      [opRow("scale", { s: 2, rx: 0, ry: 0 })],
      [
        [0, 20],
        [20, 20],
      ],
    ],
    [
      "rotated a quarter turn about the first point",
      [opRow("rotate", { angle: Math.PI / 2, rx: 0, ry: 0 })],
      [
        [0, 20],
        [0, 30],
      ],
    ],
    [
      "moved then scaled about a pivot 10 px right",
      [opRow("move", { x: 0, y: 10 }), opRow("scale", { s: 0.5, rx: 10, ry: 0 })],
      [
        [5, 30],
        [10, 30],
      ],
    ],
  ])("%s", (_name, ops, expected) => {
    const stroke = inkStroke(
      [
        [0, 20],
        [10, 20],
      ],
      { ops },
    );
    expect(rounded(displayStroke(stroke).points)).toEqual(expected);
  });

  it("shows on the move's page, else the stroke's own, and recomputes when ops are appended", () => {
    const stroke = inkStroke([[1, 1]], { page: 4 });
    expect(displayStroke(stroke).page).toBe(4);
    stroke.ops.push(opRow("move", { x: 0, y: 0, page: 2 }));
    expect(displayStroke(stroke).page).toBe(2);
    expect(displayStroke(stroke)).toBe(displayStroke(stroke));
  });

  it("keeps strokes whose points did not decode pointless", () => {
    const stroke = inkStroke([], { ops: [opRow("move", { x: 1, y: 1 })] });
    expect(displayStroke(stroke).points).toEqual([]);
  });
});
