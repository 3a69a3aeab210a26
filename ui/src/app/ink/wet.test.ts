import { describe, expect, it } from "vitest";
import type { Point } from "../../data/store/points.ts";
import { fitTolerance, StrokeFitter, type Segment } from "./fit.ts";
import type { Bounds } from "./place.ts";
import { WetArea } from "./wet.ts";

/** A stand-in for the canvas: the whole-pixel cells a path passes through, sampled finely. */
function cells(points: readonly Point[], segments: readonly Segment[]): Set<string> {
  const out = new Set<string>();
  const first = points[0];
  if (first) out.add(`${Math.floor(first[0] as number)},${Math.floor(first[1] as number)}`);
  for (const s of segments) {
    for (let k = 0; k <= 64; k++) {
      const t = k / 64;
      const u = 1 - t;
      const x = u * u * u * s[0] + 3 * u * u * t * s[2] + 3 * u * t * t * s[4] + t * t * t * s[6];
      const y = u * u * u * s[1] + 3 * u * u * t * s[3] + 3 * u * t * t * s[5] + t * t * t * s[7];
      out.add(`${Math.floor(x)},${Math.floor(y)}`);
    }
  }
  return out;
}

function inside(cell: string, area: Bounds): boolean {
  const [x, y] = cell.split(",").map(Number) as [number, number];
  return (
    x >= Math.floor(area.minX) &&
    x <= Math.floor(area.maxX) &&
    y >= Math.floor(area.minY) &&
    y <= Math.floor(area.maxY)
  );
}

/** Seeded jitter: refits then move control points well away from where they were. */
function scribble(count: number): Point[] {
  let state = 7;
  const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
  let x = 100;
  let y = 100;
  return Array.from({ length: count }, () => {
    x += (next() - 0.3) * 12;
    y += (next() - 0.5) * 12;
    return [x, y];
  });
}

const paths: [string, Point[]][] = [
  ["a jittery scribble", scribble(300)],
  ["a straight line", Array.from({ length: 80 }, (_, i) => [10 + i * 3, 50])],
  ["a wave", Array.from({ length: 120 }, (_, i) => [10 + i * 2, 100 + 20 * Math.sin(i / 5)])],
  [
    "a loop crossing itself",
    Array.from({ length: 150 }, (_, i) => {
      const a = (i / 150) * Math.PI * 3;
      return [200 + Math.cos(a) * 60 + i, 200 + Math.sin(a) * 60];
    }),
  ],
  [
    "a tight spiral",
    Array.from({ length: 200 }, (_, i) => {
      const a = i / 6;
      return [300 + Math.cos(a) * (5 + i / 4), 300 + Math.sin(a) * (5 + i / 4)];
    }),
  ],
];

describe("repainting the stroke being written", () => {
  it.each(paths)(
    "%s: clearing and redrawing the area leaves what a whole repaint draws",
    (_, path) => {
      const fitter = new StrokeFitter(fitTolerance(1));
      const wet = new WetArea();
      wet.reset();
      let canvas = new Set<string>();
      let partial = 0;
      for (const point of path) {
        fitter.add(point);
        const whole = cells(fitter.points, fitter.segments);
        const area = wet.next(fitter.points, fitter.segments, fitter.committed, 2);
        if (area) {
          partial++;
          canvas = new Set([...canvas].filter((cell) => !inside(cell, area)));
          for (const cell of whole) if (inside(cell, area)) canvas.add(cell);
        } else {
          canvas = whole;
        }
        expect(canvas).toEqual(whole);
      }
      // Only the first repaint of the stroke is whole.
      expect(partial).toBe(path.length - 1);
    },
  );

  it("repaints whole after a reset and when the width changes", () => {
    const wet = new WetArea();
    const points: Point[] = [
      [0, 0],
      [10, 0],
    ];
    const segments: Segment[] = [[0, 0, 3, 0, 6, 0, 10, 0]];
    expect(wet.next(points, segments, 0, 2)).toBeNull();
    expect(wet.next(points, segments, 0, 2)).toEqual({ minX: 0, minY: 0, maxX: 10, maxY: 0 });
    expect(wet.next(points, segments, 0, 3)).toBeNull();
    wet.reset();
    expect(wet.next(points, segments, 0, 3)).toBeNull();
  });
});
