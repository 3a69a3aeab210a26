// Strokes placed on the host's sheet: page-relative points moved down by their page's top, with
// bounds kept for skipping and hit testing.

import type { InkStroke } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";
import { displayStroke, type DisplayStroke } from "./transform.ts";

/** Pages stacked down the sheet, `pitch` apart, in CSS pixels at zoom 1. */
export interface PageGeometry {
  width: number;
  height: number;
  pitch: number;
}

/** A note's sheet: 816 × 1056 pages and a 1 px seam. */
export const NOTE_PAGES: PageGeometry = { width: 816, height: 1056, pitch: 1057 };

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface PlacedStroke {
  stroke: InkStroke;
  display: DisplayStroke;
  /** Drawn points in sheet coordinates. */
  points: Point[];
  bounds: Bounds;
  /** Line width, 2 when missing. */
  width: number;
}

export function strokeWidth(stroke: InkStroke): number {
  return typeof stroke.width === "number" && stroke.width > 0 ? stroke.width : 2;
}

export function pageTop(page: number, pages: PageGeometry): number {
  return (page - 1) * pages.pitch;
}

/** The 1-based page a sheet y falls on. */
export function pageAt(y: number, pages: PageGeometry): number {
  return Math.max(1, Math.floor(y / pages.pitch) + 1);
}

export function boundsOf(points: readonly Point[]): Bounds {
  const b = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const [x, y] of points as [number, number][]) {
    if (x < b.minX) b.minX = x;
    if (x > b.maxX) b.maxX = x;
    if (y < b.minY) b.minY = y;
    if (y > b.maxY) b.maxY = y;
  }
  return b;
}

export function overlaps(a: Bounds, b: Bounds): boolean {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

const placements = new WeakMap<DisplayStroke, { pitch: number; placed: PlacedStroke }>();

/** One stroke on the sheet, or null when it is deleted or has no points. */
export function placeStroke(stroke: InkStroke, pages: PageGeometry): PlacedStroke | null {
  const display = displayStroke(stroke);
  if (display.transform.deleted || display.points.length === 0) return null;
  const held = placements.get(display);
  if (held && held.pitch === pages.pitch) return held.placed;
  const top = pageTop(display.page, pages);
  const points = display.points.map(([x, y]) => [x as number, (y as number) + top]);
  const placed = { stroke, display, points, bounds: boundsOf(points), width: strokeWidth(stroke) };
  placements.set(display, { pitch: pages.pitch, placed });
  return placed;
}

/** The strokes shown, in drawing order. */
export function placeStrokes(strokes: readonly InkStroke[], pages: PageGeometry): PlacedStroke[] {
  const placed: PlacedStroke[] = [];
  for (const stroke of strokes) {
    const one = placeStroke(stroke, pages);
    if (one) placed.push(one);
  }
  return placed;
}

/** The last page holding ink (0 without any), so the host never shows fewer pages. */
export function lastInkPage(placed: readonly PlacedStroke[], pages: PageGeometry): number {
  let last = 0;
  for (const p of placed) last = Math.max(last, pageAt(p.bounds.maxY, pages));
  return last;
}
