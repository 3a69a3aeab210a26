// Hit tests on placed strokes: a lasso polygon (even-odd, edges touching count) and a click.

import type { Point } from "../../data/store/points.ts";
import { boundsOf, overlaps, type Bounds, type PlacedStroke } from "./place.ts";

function cross(ax: number, ay: number, bx: number, by: number, cx: number, cy: number): number {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

function within(a: number, b: number, v: number): boolean {
  return Math.min(a, b) <= v && v <= Math.max(a, b);
}

/** Whether segments p1p2 and p3p4 meet, touching included. */
export function segmentsMeet(p1: Point, p2: Point, p3: Point, p4: Point): boolean {
  const [x1, y1] = p1 as [number, number];
  const [x2, y2] = p2 as [number, number];
  const [x3, y3] = p3 as [number, number];
  const [x4, y4] = p4 as [number, number];
  const d1 = cross(x3, y3, x4, y4, x1, y1);
  const d2 = cross(x3, y3, x4, y4, x2, y2);
  const d3 = cross(x1, y1, x2, y2, x3, y3);
  const d4 = cross(x1, y1, x2, y2, x4, y4);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
    return true;
  }
  const on = (d: number, ax: number, ay: number, bx: number, by: number, px: number, py: number) =>
    d === 0 && within(ax, bx, px) && within(ay, by, py);
  return (
    on(d1, x3, y3, x4, y4, x1, y1) ||
    on(d2, x3, y3, x4, y4, x2, y2) ||
    on(d3, x1, y1, x2, y2, x3, y3) ||
    on(d4, x1, y1, x2, y2, x4, y4)
  );
}

/**
 * A lasso polygon with its edges filed by horizontal rows, so that a point or a stroke is
 * tested against the edges near it rather than all of them. Edges and rows live in flat typed
 * arrays: a lasso over thousands of strokes tests every point, and must not allocate per test.
 */
class EdgeRows {
  /** Edge k runs from (x1, y1) = point k − 1 (the last for k = 0) to (x2, y2) = point k. */
  readonly #x1: Float64Array;
  readonly #y1: Float64Array;
  readonly #x2: Float64Array;
  readonly #y2: Float64Array;
  readonly #top: number;
  readonly #height: number;
  readonly #rowCount: number;
  /** The edges of row r are `#edges[#starts[r]] .. #edges[#starts[r + 1] - 1]`. */
  readonly #starts: Int32Array;
  readonly #edges: Int32Array;
  readonly #seen: Uint32Array;
  #pass = 0;

  constructor(polygon: readonly Point[], top: number, bottom: number) {
    const n = polygon.length;
    this.#x1 = new Float64Array(n);
    this.#y1 = new Float64Array(n);
    this.#x2 = new Float64Array(n);
    this.#y2 = new Float64Array(n);
    for (let k = 0, j = n - 1; k < n; j = k++) {
      this.#x1[k] = polygon[j]![0] as number;
      this.#y1[k] = polygon[j]![1] as number;
      this.#x2[k] = polygon[k]![0] as number;
      this.#y2[k] = polygon[k]![1] as number;
    }
    this.#top = top;
    this.#rowCount = Math.max(1, Math.min(256, n));
    this.#height = (bottom - top) / this.#rowCount || 1;
    // Counted first, then filed: one pass each over the edges' rows.
    const starts = new Int32Array(this.#rowCount + 1);
    for (let k = 0; k < n; k++) {
      const last = this.#rowOf(Math.max(this.#y1[k]!, this.#y2[k]!));
      for (let r = this.#rowOf(Math.min(this.#y1[k]!, this.#y2[k]!)); r <= last; r++) {
        starts[r + 1]!++;
      }
    }
    for (let r = 0; r < this.#rowCount; r++) starts[r + 1]! += starts[r]!;
    const filled = starts.slice(0, this.#rowCount);
    this.#edges = new Int32Array(starts[this.#rowCount]!);
    for (let k = 0; k < n; k++) {
      const last = this.#rowOf(Math.max(this.#y1[k]!, this.#y2[k]!));
      for (let r = this.#rowOf(Math.min(this.#y1[k]!, this.#y2[k]!)); r <= last; r++) {
        this.#edges[filled[r]!++] = k;
      }
    }
    this.#starts = starts;
    this.#seen = new Uint32Array(n);
  }

  #rowOf(y: number): number {
    return Math.max(0, Math.min(this.#rowCount - 1, Math.floor((y - this.#top) / this.#height)));
  }

  /** Even-odd: the edges crossing y are all filed in y's row. */
  inside(x: number, y: number): boolean {
    const r = this.#rowOf(y);
    let inside = false;
    for (let e = this.#starts[r]!, end = this.#starts[r + 1]!; e < end; e++) {
      const k = this.#edges[e]!;
      const xj = this.#x1[k]!;
      const yj = this.#y1[k]!;
      const xi = this.#x2[k]!;
      const yi = this.#y2[k]!;
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  }

  /** Whether the polyline meets an edge, touching included. */
  crossed(points: readonly Point[], b: Bounds): boolean {
    const pass = ++this.#pass;
    const last = this.#rowOf(b.maxY);
    for (let r = this.#rowOf(b.minY); r <= last; r++) {
      for (let e = this.#starts[r]!, end = this.#starts[r + 1]!; e < end; e++) {
        const k = this.#edges[e]!;
        if (this.#seen[k] === pass) continue;
        this.#seen[k] = pass;
        const x1 = this.#x1[k]!;
        const y1 = this.#y1[k]!;
        const x2 = this.#x2[k]!;
        const y2 = this.#y2[k]!;
        if (
          Math.max(x1, x2) < b.minX ||
          Math.min(x1, x2) > b.maxX ||
          Math.max(y1, y2) < b.minY ||
          Math.min(y1, y2) > b.maxY
        ) {
          continue;
        }
        const c: Point = [x1, y1];
        const d: Point = [x2, y2];
        for (let i = 1; i < points.length; i++) {
          if (segmentsMeet(points[i - 1]!, points[i]!, c, d)) return true;
        }
      }
    }
    return false;
  }
}

/** Strokes the lasso polygon takes: a drawn point inside, or a line crossing an edge. */
export function lassoHits(
  placed: readonly PlacedStroke[],
  polygon: readonly Point[],
): PlacedStroke[] {
  if (polygon.length < 3) return [];
  const area = boundsOf(polygon);
  const rows = new EdgeRows(polygon, area.minY, area.maxY);
  return placed.filter((p) => {
    if (!overlaps(p.bounds, area)) return false;
    const points = p.points;
    for (let i = 0; i < points.length; i++) {
      if (rows.inside(points[i]![0] as number, points[i]![1] as number)) return true;
    }
    return rows.crossed(points, p.bounds);
  });
}

export function distanceToSegment(x: number, y: number, a: Point, b: Point): number {
  const [ax, ay] = a as [number, number];
  const [bx, by] = b as [number, number];
  const dx = bx - ax;
  const dy = by - ay;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / length));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

export function distanceToStroke(x: number, y: number, points: readonly Point[]): number {
  if (points.length === 1) return distanceToSegment(x, y, points[0]!, points[0]!);
  let best = Infinity;
  for (let i = 1; i < points.length; i++) {
    best = Math.min(best, distanceToSegment(x, y, points[i - 1]!, points[i]!));
  }
  return best;
}

/** The topmost stroke within `tolerance` plus half its width of the point, or null. */
export function clickHit(
  placed: readonly PlacedStroke[],
  x: number,
  y: number,
  tolerance: number,
): PlacedStroke | null {
  for (let i = placed.length - 1; i >= 0; i--) {
    const p = placed[i]!;
    const reach = tolerance + p.width / 2;
    const b = p.bounds;
    if (x < b.minX - reach || x > b.maxX + reach || y < b.minY - reach || y > b.maxY + reach) {
      continue;
    }
    if (distanceToStroke(x, y, p.points) <= reach) return p;
  }
  return null;
}
