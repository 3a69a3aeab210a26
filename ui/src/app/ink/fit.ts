// Strokes are drawn as chains of cubic Bézier segments fitted to their points. Fitting runs as
// the points arrive: committed segments stay, the tail after them is refitted, so a stroke
// looks the same while it is written and when it is drawn again later.

import type { Point } from "../../data/store/points.ts";

/** Control points of one cubic segment: [x0, y0, x1, y1, x2, y2, x3, y3]. */
export type Segment = [number, number, number, number, number, number, number, number];

const ONE_SEGMENT_LIMIT = 200;
const SPLIT_OVER = 12;
const SPLIT_AT = 0.6;
const MIN_SPLIT_POINTS = 4;
const CONTEXT = 3;

/** Tolerance in page pixels for a stroke written at `writtenZoom` (missing means 1). */
export function fitTolerance(writtenZoom: number | null | undefined): number {
  const zoom = typeof writtenZoom === "number" && Number.isFinite(writtenZoom) ? writtenZoom : 1;
  return 0.6 / Math.max(zoom, 0.01);
}

function basis(t: number): [number, number, number, number] {
  const u = 1 - t;
  return [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
}

/** One segment from point i to j; inner control points by least squares over i−3..j+3. */
export function fitSegment(points: readonly Point[], i: number, j: number): Segment {
  const [x0, y0] = points[i] as Point;
  const [x3, y3] = points[j] as Point;
  let a11 = 0;
  let a12 = 0;
  let a22 = 0;
  let bx1 = 0;
  let by1 = 0;
  let bx2 = 0;
  let by2 = 0;
  const from = Math.max(0, i - CONTEXT);
  const to = Math.min(points.length - 1, j + CONTEXT);
  for (let v = from; v <= to; v++) {
    const [b0, b1, b2, b3] = basis((v - i) / (j - i));
    const p = points[v] as Point;
    const rx = (p[0] as number) - b0 * x0! - b3 * x3!;
    const ry = (p[1] as number) - b0 * y0! - b3 * y3!;
    a11 += b1 * b1;
    a12 += b1 * b2;
    a22 += b2 * b2;
    bx1 += b1 * rx;
    by1 += b1 * ry;
    bx2 += b2 * rx;
    by2 += b2 * ry;
  }
  const det = a11 * a22 - a12 * a12;
  if (Math.abs(det) <= 1e-12) {
    const dx = x3! - x0!;
    const dy = y3! - y0!;
    return [x0!, y0!, x0! + dx / 3, y0! + dy / 3, x0! + (2 * dx) / 3, y0! + (2 * dy) / 3, x3!, y3!];
  }
  return [
    x0!,
    y0!,
    (a22 * bx1 - a12 * bx2) / det,
    (a22 * by1 - a12 * by2) / det,
    (a11 * bx2 - a12 * bx1) / det,
    (a11 * by2 - a12 * by1) / det,
    x3!,
    y3!,
  ];
}

export function pointOn(s: Segment, t: number): [number, number] {
  const [b0, b1, b2, b3] = basis(t);
  return [
    b0 * s[0] + b1 * s[2] + b2 * s[4] + b3 * s[6],
    b0 * s[1] + b1 * s[3] + b2 * s[5] + b3 * s[7],
  ];
}

/** Whether every point i..j lies within the tolerance of the curve at its parameter. */
export function segmentFits(
  s: Segment,
  points: readonly Point[],
  i: number,
  j: number,
  tolerance: number,
): boolean {
  const limit = tolerance * tolerance;
  for (let v = i + 1; v < j; v++) {
    const [x, y] = pointOn(s, (v - i) / (j - i));
    const p = points[v] as Point;
    const dx = x - (p[0] as number);
    const dy = y - (p[1] as number);
    if (dx * dx + dy * dy > limit) return false;
  }
  return true;
}

/** A fitted segment and the index of the point it ends on. */
export interface Piece {
  end: number;
  segment: Segment;
}

function fitsTo(points: readonly Point[], i: number, j: number, tolerance: number): Piece | null {
  const segment = fitSegment(points, i, j);
  return segmentFits(segment, points, i, j, tolerance) ? { end: j, segment } : null;
}

/** The segments covering points `from`..last. */
export function coverTail(points: readonly Point[], from: number, tolerance: number): Piece[] {
  const last = points.length - 1;
  const pieces: Piece[] = [];
  let i = from;
  while (i < last) {
    let piece = last - i <= ONE_SEGMENT_LIMIT ? fitsTo(points, i, last, tolerance) : null;
    if (!piece) {
      // The farthest end that fits; the next point always does (nothing lies between).
      piece = { end: i + 1, segment: fitSegment(points, i, i + 1) };
      let low = i + 2;
      let high = last;
      while (low <= high) {
        const mid = (low + high) >> 1;
        const found = fitsTo(points, i, mid, tolerance);
        if (found) {
          piece = found;
          low = mid + 1;
        } else {
          high = mid - 1;
        }
      }
    }
    if (piece.end < last || piece.end - i + 1 > SPLIT_OVER) {
      const cut = i + Math.round((piece.end - i) * SPLIT_AT);
      if (cut - i + 1 >= MIN_SPLIT_POINTS && piece.end - cut + 1 >= MIN_SPLIT_POINTS) {
        piece = { end: cut, segment: fitSegment(points, i, cut) };
      }
    }
    pieces.push(piece);
    i = piece.end;
  }
  return pieces;
}

/** Turns the first inner control point towards the previous segment's end tangent. */
function joinSmoothly(segment: Segment, previous: Segment | undefined): void {
  if (!previous) return;
  const tx = 3 * (previous[6] - previous[4]);
  const ty = 3 * (previous[7] - previous[5]);
  const length = Math.hypot(tx, ty);
  if (length === 0) return;
  const dx = tx / length;
  const dy = ty / length;
  const along = (segment[2] - segment[0]) * dx + (segment[3] - segment[1]) * dy;
  segment[2] = segment[0] + along * dx;
  segment[3] = segment[1] + along * dy;
}

/** Fits a stroke point by point, as it is written. */
export class StrokeFitter {
  readonly points: Point[] = [];
  readonly #committed: Segment[] = [];
  #tail: Piece[] = [];
  #tailFrom = 0;
  readonly #tolerance: number;

  constructor(tolerance: number) {
    this.#tolerance = tolerance;
  }

  add(point: Point): void {
    this.points.push(point);
    const n = this.points.length;
    if (n < 2) return;
    this.#tail = coverTail(this.points, this.#tailFrom, this.#tolerance);
    let previous = this.#committed[this.#committed.length - 1];
    for (const { segment } of this.#tail) {
      joinSmoothly(segment, previous);
      previous = segment;
    }
    if ((n - 1) % 2 === 0 && this.#tail.length > 1) {
      const keep = this.#tail.pop() as Piece;
      for (const piece of this.#tail) this.#committed.push(piece.segment);
      this.#tailFrom = this.#tail[this.#tail.length - 1]!.end;
      this.#tail = [keep];
    }
  }

  /** How many leading segments are fixed for good. */
  get committed(): number {
    return this.#committed.length;
  }

  get segments(): Segment[] {
    return [...this.#committed, ...this.#tail.map((piece) => piece.segment)];
  }
}

/** The fitted segments of a whole point list, exactly as they were while it was written. */
export function fitStroke(points: readonly Point[], tolerance: number): Segment[] {
  const fitter = new StrokeFitter(tolerance);
  for (const point of points) fitter.add(point);
  return fitter.segments;
}

const paths = new WeakMap<readonly Point[], { tolerance: number; path: Path2D }>();

/** The path from the first point along the segments; a single point becomes a dot. */
export function pathOf(points: readonly Point[], segments: readonly Segment[]): Path2D {
  const path = new Path2D();
  const first = points[0];
  if (!first) return path;
  path.moveTo(first[0] as number, first[1] as number);
  if (points.length === 1) path.lineTo((first[0] as number) + 0.01, first[1] as number);
  for (const s of segments) path.bezierCurveTo(s[2], s[3], s[4], s[5], s[6], s[7]);
  return path;
}

/** The stroke's fitted path, cached per point list. */
export function strokePath(points: readonly Point[], tolerance: number): Path2D {
  const held = paths.get(points);
  if (held && held.tolerance === tolerance) return held.path;
  const path = pathOf(points, fitStroke(points, tolerance));
  paths.set(points, { tolerance, path });
  return path;
}
