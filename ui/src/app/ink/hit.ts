// Hit tests on placed strokes: a lasso polygon (even-odd, edges touching count) and a click.

import type { Point } from "../../data/store/points.ts";
import { boundsOf, overlaps, type PlacedStroke } from "./place.ts";

export function insidePolygon(x: number, y: number, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i] as [number, number];
    const [xj, yj] = polygon[j] as [number, number];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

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

/** Strokes the lasso polygon takes: a drawn point inside, or a line crossing an edge. */
export function lassoHits(
  placed: readonly PlacedStroke[],
  polygon: readonly Point[],
): PlacedStroke[] {
  if (polygon.length < 3) return [];
  const area = boundsOf(polygon);
  return placed.filter((p) => {
    if (!overlaps(p.bounds, area)) return false;
    if (p.points.some(([x, y]) => insidePolygon(x as number, y as number, polygon))) return true;
    for (let i = 1; i < p.points.length; i++) {
      for (let k = 0, j = polygon.length - 1; k < polygon.length; j = k++) {
        if (segmentsMeet(p.points[i - 1]!, p.points[i]!, polygon[j]!, polygon[k]!)) return true;
      }
    }
    return false;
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
