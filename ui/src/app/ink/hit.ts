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
 * tested against the edges near it rather than all of them.
 */
class EdgeRows {
  readonly #polygon: readonly Point[];
  readonly #top: number;
  readonly #height: number;
  readonly #rows: number[][];
  readonly #seen: Uint32Array;
  #pass = 0;

  constructor(polygon: readonly Point[], top: number, bottom: number) {
    this.#polygon = polygon;
    this.#top = top;
    const count = Math.max(1, Math.min(256, polygon.length));
    this.#height = (bottom - top) / count || 1;
    this.#rows = Array.from({ length: count }, () => []);
    this.#seen = new Uint32Array(polygon.length);
    for (let k = 0, j = polygon.length - 1; k < polygon.length; j = k++) {
      const a = polygon[j]![1] as number;
      const b = polygon[k]![1] as number;
      for (let r = this.#row(Math.min(a, b)); r <= this.#row(Math.max(a, b)); r++) {
        this.#rows[r]!.push(k);
      }
    }
  }

  #row(y: number): number {
    return Math.max(0, Math.min(this.#rows.length - 1, Math.floor((y - this.#top) / this.#height)));
  }

  /** Edge k runs from point k − 1 (the last for k = 0) to point k. */
  #edge(k: number): [Point, Point] {
    const n = this.#polygon.length;
    return [this.#polygon[(k + n - 1) % n]!, this.#polygon[k]!];
  }

  /** Even-odd: the edges crossing y are all filed in y's row. */
  inside(x: number, y: number): boolean {
    let inside = false;
    for (const k of this.#rows[this.#row(y)]!) {
      const [[xj, yj], [xi, yi]] = this.#edge(k) as [[number, number], [number, number]];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  }

  /** Whether the polyline meets an edge, touching included. */
  crossed(points: readonly Point[], b: Bounds): boolean {
    const pass = ++this.#pass;
    const edges: [Point, Point][] = [];
    for (let r = this.#row(b.minY); r <= this.#row(b.maxY); r++) {
      for (const k of this.#rows[r]!) {
        if (this.#seen[k] === pass) continue;
        this.#seen[k] = pass;
        const edge = this.#edge(k);
        if (overlaps(boundsOf(edge), b)) edges.push(edge);
      }
    }
    for (let i = 1; i < points.length && edges.length > 0; i++) {
      for (const [c, d] of edges) if (segmentsMeet(points[i - 1]!, points[i]!, c, d)) return true;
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
    if (p.points.some(([x, y]) => rows.inside(x as number, y as number))) return true;
    return rows.crossed(p.points, p.bounds);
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
