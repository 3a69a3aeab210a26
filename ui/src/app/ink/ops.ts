// Operations as the ink layer makes them, and the inverse of a batch, which undo appends: the
// log only grows.

import type { NewOp } from "../../data/store/ink.ts";
import type { InkStroke } from "../../data/store/ink-records.ts";
import { displayStroke } from "./transform.ts";

export type InkOp = NewOp & { payload: Record<string, unknown> };

export function makeOp(strokeId: string, op: string, payload: Record<string, unknown> = {}): InkOp {
  return { id: crypto.randomUUID(), stroke_id: strokeId, op, payload };
}

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** A move to (x, y), on `page` when there is one. */
export function moveOp(strokeId: string, x: number, y: number, page: number | null): InkOp {
  return makeOp(strokeId, "move", page === null ? { x, y } : { x, y, page });
}

/**
 * Undoes `ops` when applied after them: each op's inverse, built in batch order against the
 * strokes as they are before the batch, then reversed.
 */
export function inverseOf(ops: readonly InkOp[], strokes: ReadonlyMap<string, InkStroke>): InkOp[] {
  const moves = new Map<string, { x: number; y: number; page: number | null }>();
  const inverse: InkOp[] = [];
  for (const op of ops) {
    const p = op.payload;
    switch (op.op) {
      case "move": {
        let before = moves.get(op.stroke_id);
        if (!before) {
          const stroke = strokes.get(op.stroke_id);
          const t = stroke ? displayStroke(stroke).transform : null;
          before = { x: t?.move.x ?? 0, y: t?.move.y ?? 0, page: t?.page ?? null };
        }
        inverse.push(moveOp(op.stroke_id, before.x, before.y, before.page));
        const page =
          Number.isInteger(p.page) && (p.page as number) >= 1 ? (p.page as number) : null;
        moves.set(op.stroke_id, { x: num(p.x, 0), y: num(p.y, 0), page });
        break;
      }
      case "scale": {
        const s = num(p.s, 1);
        const rx = num(p.rx, 0);
        const ry = num(p.ry, 0);
        inverse.push(makeOp(op.stroke_id, "scale", { s: 1 / s, rx: s * rx, ry: s * ry }));
        break;
      }
      case "rotate": {
        const a = num(p.angle, 0);
        const rx = num(p.rx, 0);
        const ry = num(p.ry, 0);
        inverse.push(
          makeOp(op.stroke_id, "rotate", {
            angle: -a,
            rx: rx * Math.cos(a) - ry * Math.sin(a),
            ry: rx * Math.sin(a) + ry * Math.cos(a),
          }),
        );
        break;
      }
      case "delete":
        inverse.push(makeOp(op.stroke_id, "restore"));
        break;
      case "restore":
        inverse.push(makeOp(op.stroke_id, "delete"));
        break;
    }
  }
  return inverse.reverse();
}
