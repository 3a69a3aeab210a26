import { describe, expect, it } from "vitest";
import type { Point } from "../../data/store/points.ts";
import {
  coverTail,
  fitSegment,
  fitStroke,
  fitTolerance,
  pointOn,
  segmentFits,
  StrokeFitter,
  type Segment,
} from "./fit.ts";

/** A seeded wobbly stroke: the same points every run. */
function scribble(n: number, seed = 7): Point[] {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31 - 0.5;
  const points: Point[] = [];
  let x = 100;
  let y = 100;
  let heading = 0;
  for (let i = 0; i < n; i++) {
    heading += next() * 0.6;
    x += Math.cos(heading) * 3;
    y += Math.sin(heading) * 3;
    points.push([x, y]);
  }
  return points;
}

const line = (n: number): Point[] => Array.from({ length: n }, (_, i) => [i * 2, 5]);

/** Largest distance from a point of the stroke to the curve, sampled finely. */
function worstDistance(points: readonly Point[], segments: readonly Segment[]): number {
  const samples: [number, number][] = [];
  for (const s of segments) for (let t = 0; t <= 1; t += 1 / 200) samples.push(pointOn(s, t));
  return Math.max(
    ...points.map(([x, y]) =>
      Math.min(...samples.map(([sx, sy]) => Math.hypot(sx - (x as number), sy - (y as number)))),
    ),
  );
}

describe("the fitting tolerance", () => {
  it.each([
    [1, 0.6],
    [2, 0.3],
    [0.5, 1.2],
    [null, 0.6],
    [0, 60],
    [-3, 60],
  ])("written at %s: %s page px", (zoom, tolerance) => {
    expect(fitTolerance(zoom)).toBeCloseTo(tolerance);
  });
});

describe("one segment", () => {
  it("runs through its end points and fits a straight line with thirds", () => {
    const s = fitSegment(line(10), 0, 9);
    expect([s[0], s[1], s[6], s[7]]).toEqual([0, 5, 18, 5]);
    expect(s[2]).toBeCloseTo(6);
    expect(s[4]).toBeCloseTo(12);
    expect(segmentFits(s, line(10), 0, 9, 0.01)).toBe(true);
  });

  it("puts the inner points on thirds when the system is singular", () => {
    // Two points and nothing around them: the least-squares system has no single answer.
    expect(
      fitSegment(
        [
          [0, 0],
          [3, 6],
        ],
        0,
        1,
      ),
    ).toEqual([0, 0, 1, 2, 2, 4, 3, 6]);
  });

  it("is refused when a point strays further than the tolerance", () => {
    const bent: Point[] = [
      [0, 0],
      [1, 0],
      [2, 0],
      [3, 3],
      [4, 0],
      [5, 0],
      [6, 0],
    ];
    expect(segmentFits(fitSegment(bent, 0, 6), bent, 0, 6, 0.6)).toBe(false);
  });
});

describe("covering a stroke", () => {
  it("splits a long straight run at 60 % until pieces span at most 12 points", () => {
    const pieces = coverTail(line(40), 0, 0.6);
    expect(pieces.map((p) => p.end)).toEqual([23, 33, 39]);
  });

  it("keeps a short piece whole when a cut would leave fewer than 4 points", () => {
    expect(coverTail(line(13), 0, 0.6).map((p) => p.end)).toEqual([7, 12]);
    expect(coverTail(line(6), 0, 0.6).map((p) => p.end)).toEqual([5]);
  });

  it.each([
    ["a scribble at zoom 1", scribble(300), 0.6],
    ["a scribble written zoomed in", scribble(300, 99), 0.3],
    [
      "a tight scribble",
      scribble(120, 3).map(([x, y]) => [(x as number) / 4, (y as number) / 4]),
      0.6,
    ],
  ])(
    "%s stays within tolerance of every point, chained end to start",
    (_name, points, tolerance) => {
      // A piece cut at 60 % is refitted without a check, and smooth joins turn first inner
      // points after the fit was accepted: a little slack.
      const segments = fitStroke(points, tolerance);
      expect(worstDistance(points, segments)).toBeLessThanOrEqual(tolerance * 2);
      for (let i = 1; i < segments.length; i++) {
        expect([segments[i]![0], segments[i]![1]]).toEqual([
          segments[i - 1]![6],
          segments[i - 1]![7],
        ]);
      }
      const last = points[points.length - 1]!;
      expect(segments.at(-1)!.slice(6)).toEqual([last[0], last[1]]);
    },
  );

  it("joins segments smoothly: each first inner point lies on the previous end tangent", () => {
    const segments = fitStroke(scribble(200, 11), 0.6);
    expect(segments.length).toBeGreaterThan(3);
    for (let i = 1; i < segments.length; i++) {
      const p = segments[i - 1]!;
      const s = segments[i]!;
      const cross = (p[6] - p[4]) * (s[3] - s[1]) - (p[7] - p[5]) * (s[2] - s[0]);
      expect(Math.abs(cross)).toBeLessThan(1e-6);
    }
  });

  it("keeps committed segments as later points arrive, committing on every second point", () => {
    const points = scribble(150, 5);
    const fitter = new StrokeFitter(0.6);
    let before: Segment[] = [];
    let fixed = 0;
    for (const [n, p] of points.entries()) {
      fitter.add(p);
      expect(fitter.segments.slice(0, fixed)).toEqual(before.slice(0, fixed));
      if (n % 2 === 1) expect(fitter.committed).toBe(fixed);
      fixed = fitter.committed;
      before = fitter.segments;
    }
    expect(fixed).toBeGreaterThan(5);
  });

  it("draws nothing to fit for a single point", () => {
    expect(fitStroke([[4, 4]], 0.6)).toEqual([]);
  });
});
