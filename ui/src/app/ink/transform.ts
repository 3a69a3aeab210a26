// The current shape of a stroke, derived from its operation log. Points are never rewritten:
// every move, scale, rotate, delete and restore is replayed in log order.

import type { InkStroke, OpRow } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";

export interface Vec {
  x: number;
  y: number;
}

export interface StrokeTransform {
  anchor: Vec;
  move: Vec;
  /** The page the last `move` put the stroke on, or null. */
  page: number | null;
  shift: Vec;
  scale: number;
  angle: number;
  deleted: boolean;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function payloadOf(op: OpRow): Record<string, unknown> {
  const payload = op.payload;
  return payload !== null && typeof payload === "object"
    ? (payload as Record<string, unknown>)
    : {};
}

/** Replays `ops` over a stroke whose first point is `first`; malformed numbers count as 0. */
export function deriveTransform(first: Point | undefined, ops: readonly OpRow[]): StrokeTransform {
  const t: StrokeTransform = {
    anchor: { x: numberOr(first?.[0], 0), y: numberOr(first?.[1], 0) },
    move: { x: 0, y: 0 },
    page: null,
    shift: { x: 0, y: 0 },
    scale: 1,
    angle: 0,
    deleted: false,
  };
  for (const op of ops) {
    const p = payloadOf(op);
    const rx = numberOr(p.rx, 0);
    const ry = numberOr(p.ry, 0);
    switch (op.op) {
      case "move": {
        t.move = { x: numberOr(p.x, 0), y: numberOr(p.y, 0) };
        t.page = Number.isInteger(p.page) && (p.page as number) >= 1 ? (p.page as number) : null;
        break;
      }
      case "scale": {
        const s = numberOr(p.s, 1);
        if (s <= 0) break;
        t.shift = { x: t.shift.x + (1 - s) * rx, y: t.shift.y + (1 - s) * ry };
        t.scale *= s;
        break;
      }
      case "rotate": {
        const a = numberOr(p.angle, 0);
        const cos = Math.cos(a);
        const sin = Math.sin(a);
        t.shift = {
          x: t.shift.x + rx - (rx * cos - ry * sin),
          y: t.shift.y + ry - (rx * sin + ry * cos),
        };
        t.angle += a;
        break;
      }
      case "delete":
        t.deleted = true;
        break;
      case "restore":
        t.deleted = false;
        break;
      // Kinds this build does not know leave the stroke as it is.
    }
  }
  return t;
}

/** The stroke's current origin: anchor + move + shift. */
export function originOf(t: StrokeTransform): Vec {
  return { x: t.anchor.x + t.move.x + t.shift.x, y: t.anchor.y + t.move.y + t.shift.y };
}

/** The points as drawn on their page, x and y only. */
export function transformPoints(points: readonly Point[], t: StrokeTransform): Point[] {
  const o = originOf(t);
  if (t.scale === 1 && t.angle === 0) {
    const dx = t.move.x + t.shift.x;
    const dy = t.move.y + t.shift.y;
    return points.map((p) => [numberOr(p[0], 0) + dx, numberOr(p[1], 0) + dy]);
  }
  const cos = Math.cos(t.angle) * t.scale;
  const sin = Math.sin(t.angle) * t.scale;
  return points.map((p) => {
    const x = numberOr(p[0], 0) - t.anchor.x;
    const y = numberOr(p[1], 0) - t.anchor.y;
    return [o.x + x * cos - y * sin, o.y + x * sin + y * cos];
  });
}

export interface DisplayStroke {
  stroke: InkStroke;
  transform: StrokeTransform;
  /** Drawn points relative to the shown page. */
  points: Point[];
  /** The page the stroke shows on. */
  page: number;
}

interface Cached {
  opCount: number;
  lastOp: OpRow | undefined;
  display: DisplayStroke;
}

const cache = new WeakMap<InkStroke, Cached>();

/** The stroke as shown, kept per stroke object until its operations change. */
export function displayStroke(stroke: InkStroke): DisplayStroke {
  const held = cache.get(stroke);
  const lastOp = stroke.ops[stroke.ops.length - 1];
  if (held && held.opCount === stroke.ops.length && held.lastOp === lastOp) return held.display;
  const points = Array.isArray(stroke.points) ? stroke.points : [];
  const transform = deriveTransform(points[0], stroke.ops);
  const display: DisplayStroke = {
    stroke,
    transform,
    points: transformPoints(points, transform),
    page: transform.page ?? (Number.isInteger(stroke.page) && stroke.page! >= 1 ? stroke.page! : 1),
  };
  cache.set(stroke, { opCount: stroke.ops.length, lastOp, display });
  return display;
}
