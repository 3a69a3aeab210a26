import { describe, expect, it } from "vitest";
import type { Point } from "../../data/store/points.ts";
import { clickHit, lassoHits, segmentsMeet } from "./hit.ts";
import { NOTE_PAGES, pageAt, placeStrokes } from "./place.ts";
import { inkStroke, opRow } from "./testing.ts";

describe("placing on a note", () => {
  it("moves page k down by (k − 1) × 1057 and finds the page of a sheet y", () => {
    const [placed] = placeStrokes([inkStroke([[10, 5]], { page: 3 })], NOTE_PAGES);
    expect(placed?.points).toEqual([[10, 2119]]);
    expect([pageAt(0, NOTE_PAGES), pageAt(1056, NOTE_PAGES), pageAt(1057, NOTE_PAGES)]).toEqual([
      1, 1, 2,
    ]);
  });

  it("leaves deleted strokes and strokes without points out", () => {
    const shown = inkStroke([[1, 1]]);
    const gone = inkStroke([[1, 1]], { ops: [opRow("delete")] });
    const empty = inkStroke([]);
    expect(placeStrokes([shown, gone, empty], NOTE_PAGES).map((p) => p.stroke)).toEqual([shown]);
  });
});

describe("the lasso", () => {
  const strokes = {
    inside: inkStroke([
      [50, 50],
      [60, 60],
    ]),
    crossing: inkStroke([
      [0, 150],
      [300, 150],
    ]),
    touching: inkStroke([
      [200, 20],
      [200, 60],
    ]),
    outside: inkStroke([
      [400, 400],
      [420, 420],
    ]),
    nearBounds: inkStroke([
      [150, 150],
      [190, 190],
    ]),
  };
  const placed = placeStrokes(Object.values(strokes), NOTE_PAGES);
  const polygon: Point[] = [
    [20, 20],
    [200, 20],
    [20, 200],
  ];

  it.each([
    ["a point inside", "inside", true],
    ["a line crossing an edge", "crossing", true],
    ["a line touching an edge", "touching", true],
    ["far away", "outside", false],
    ["bounds overlapping but the line outside", "nearBounds", false],
  ])("%s: %s", (_name, key, hit) => {
    const ids = lassoHits(placed, polygon).map((p) => p.stroke.id);
    expect(ids.includes(strokes[key as keyof typeof strokes].id)).toBe(hit);
  });

  it("selects nothing with fewer than 3 points", () => {
    expect(
      lassoHits(placed, [
        [0, 0],
        [500, 500],
      ]),
    ).toEqual([]);
  });

  it("uses the even-odd rule: a point in a self-crossing polygon's twice-wound part is out", () => {
    const star: Point[] = [
      [50, 0],
      [80, 100],
      [0, 35],
      [100, 35],
      [20, 100],
    ];
    const dots = placeStrokes(
      [inkStroke([[50, 50]], { width: 0.01 }), inkStroke([[50, 20]])],
      NOTE_PAGES,
    );
    expect(lassoHits(dots, star).map((p) => p.stroke.points)).toEqual([[[50, 20]]]);
  });

  it("takes what testing every point and every edge takes, for wobbly lassos over many strokes", () => {
    let state = 5;
    const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
    for (let trial = 0; trial < 20; trial++) {
      const corners = 3 + Math.floor(next() * 60);
      const lasso: Point[] = Array.from({ length: corners }, (_, i) => {
        const a = (i / corners) * Math.PI * 2;
        const r = 80 + next() * 120;
        return [300 + Math.cos(a) * r, 300 + Math.sin(a) * r];
      });
      const many = placeStrokes(
        Array.from({ length: 60 }, () => {
          const x = next() * 600;
          const y = next() * 600;
          return inkStroke([
            [x, y],
            [x + (next() - 0.5) * 80, y + (next() - 0.5) * 80],
          ]);
        }),
        NOTE_PAGES,
      );
      const slow = many.filter(
        (p) =>
          p.points.some(([x, y]) => evenOdd(x as number, y as number, lasso)) ||
          lasso.some((c, k) => segmentsMeet(p.points[0]!, p.points[1]!, lasso.at(k - 1)!, c)),
      );
      expect(lassoHits(many, lasso)).toEqual(slow);
    }
  });

  it("takes what testing every point and every edge takes, for strokes of many points", () => {
    let state = 9;
    const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
    for (let trial = 0; trial < 10; trial++) {
      // Lassos that wind back over themselves, and strokes wandering in and out of them.
      const corners = 20 + Math.floor(next() * 200);
      const lasso: Point[] = Array.from({ length: corners }, (_, i) => {
        const a = (i / corners) * Math.PI * 4;
        const r = 60 + next() * 160;
        return [300 + Math.cos(a) * r, 300 + Math.sin(a) * r];
      });
      const many = placeStrokes(
        Array.from({ length: 80 }, () => {
          let x = next() * 600;
          let y = next() * 600;
          return inkStroke(
            Array.from({ length: 2 + Math.floor(next() * 30) }, () => {
              x += (next() - 0.5) * 30;
              y += (next() - 0.5) * 30;
              return [x, y];
            }),
          );
        }),
        NOTE_PAGES,
      );
      const slow = many.filter(
        (p) =>
          p.points.some(([x, y]) => evenOdd(x as number, y as number, lasso)) ||
          p.points.some(
            (a, i) =>
              i > 0 && lasso.some((c, k) => segmentsMeet(p.points[i - 1]!, a, lasso.at(k - 1)!, c)),
          ),
      );
      expect(slow.length).toBeGreaterThan(0);
      expect(lassoHits(many, lasso)).toEqual(slow);
    }
  });

  it.each([
    ["crossing", [0, 0], [10, 10], [0, 10], [10, 0], true],
    ["an end on the other", [0, 0], [5, 5], [5, 5], [10, 0], true],
    ["collinear and overlapping", [0, 0], [10, 0], [5, 0], [15, 0], true],
    ["collinear apart", [0, 0], [4, 0], [5, 0], [15, 0], false],
    ["parallel", [0, 0], [10, 0], [0, 1], [10, 1], false],
  ])("segments %s", (_name, a, b, c, d, meet) => {
    expect(segmentsMeet(a as Point, b as Point, c as Point, d as Point)).toBe(meet);
  });
});

describe("a click", () => {
  const under = inkStroke(
    [
      [0, 100],
      [200, 100],
    ],
    { width: 2 },
  );
  const over = inkStroke(
    [
      [100, 0],
      [100, 200],
    ],
    { width: 10 },
  );
  const dot = inkStroke([[300, 300]], { width: 4 });
  const placed = placeStrokes([under, over, dot], NOTE_PAGES);

  it.each([
    ["where two cross, the topmost", 100, 100, over.id],
    ["4 px plus half the width away", 0, 105, under.id],
    ["just beyond that", 0, 105.1, null],
    ["a wide stroke reaches further", 109, 50, over.id],
    ["a one-point stroke by its distance", 306, 300, dot.id],
    ["nothing near", 500, 500, null],
  ])("%s", (_name, x, y, id) => {
    expect(clickHit(placed, x, y, 4)?.stroke.id ?? null).toBe(id);
  });
});

/** Every edge, the plain way. */
function evenOdd(x: number, y: number, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i] as [number, number];
    const [xj, yj] = polygon[j] as [number, number];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}
