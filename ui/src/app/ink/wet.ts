// The stroke being written is repainted on every pointer move. Its committed segments never
// change, so only the part the refitted tail covered before and covers now needs clearing and
// redrawing: on a long stroke that keeps each move's work small.

import type { Point } from "../../data/store/points.ts";
import type { Segment } from "./fit.ts";
import { boundsOf, type Bounds } from "./place.ts";

/** Bounds of the segments from `from` on (a curve stays inside its control points). */
export function tailBounds(
  points: readonly Point[],
  segments: readonly Segment[],
  from: number,
): Bounds {
  // A stroke of one point is a dot at it.
  if (segments.length === 0) return boundsOf(points.slice(0, 1));
  const corners: Point[] = [];
  for (const s of segments.slice(Math.max(0, from))) {
    for (let k = 0; k < 8; k += 2) corners.push([s[k]!, s[k + 1]!]);
  }
  return boundsOf(corners);
}

function union(a: Bounds, b: Bounds): Bounds {
  return {
    minX: Math.min(a.minX, b.minX),
    minY: Math.min(a.minY, b.minY),
    maxX: Math.max(a.maxX, b.maxX),
    maxY: Math.max(a.maxY, b.maxY),
  };
}

/** Tracks what the wet stroke's last repaint drew of its tail. */
export class WetArea {
  /** Segments fixed at the last repaint, and the bounds of the rest as drawn then. */
  #committed = 0;
  #tail: Bounds | null = null;
  #width = NaN;

  /** The next repaint draws everything (a new stroke, a moved or resized canvas). */
  reset(): void {
    this.#committed = 0;
    this.#tail = null;
  }

  /**
   * The area of the stroke's coordinates to clear and redraw, or null for all of it: the old
   * tail as drawn, and every segment refitted or added since (segments committed since the
   * last repaint were refitted on their way). A width that changed (pressure) changes all.
   */
  next(
    points: readonly Point[],
    segments: readonly Segment[],
    committed: number,
    width: number,
  ): Bounds | null {
    const before = width === this.#width ? this.#tail : null;
    const changed = tailBounds(points, segments, this.#committed);
    this.#committed = committed;
    this.#tail = tailBounds(points, segments, committed);
    this.#width = width;
    return before ? union(before, changed) : null;
  }
}
