// Ink that arrives over the direct link while a note is open: ops are applied in place when
// they continue their strokes' logs in stamp order; anything else asks for a reload.

import type { InkStroke, OpRow, StrokeRow } from "../../data/store/ink-records.ts";

export interface LinkedInk {
  strokes: readonly StrokeRow[];
  ops: readonly OpRow[];
}

/**
 * The list with the batch's ops applied, or null when it has to be reloaded: an op whose
 * stamp is not past its stroke's last op, or a new stroke of the target. A new stroke is read
 * from the store rather than inserted bare, because ops made on it elsewhere may have come in
 * earlier through another device's run and be stored already.
 */
export function applyLinked(
  current: readonly InkStroke[],
  linked: LinkedInk,
  belongs: (stroke: StrokeRow) => boolean,
): InkStroke[] | null {
  if (linked.strokes.some(belongs)) return null;
  const list = [...current];
  const index = new Map(list.map((s) => [s.id, s]));
  const copied = new Set<string>();
  for (const op of linked.ops) {
    let stroke = index.get(op.stroke_id);
    if (!stroke) continue;
    const last = stroke.ops[stroke.ops.length - 1];
    if (typeof op.stamp !== "number") return null;
    if (last && !(typeof last.stamp === "number" && op.stamp > last.stamp)) return null;
    if (!copied.has(stroke.id)) {
      // A new object, so caches made for the old one stay true to it.
      const fresh: InkStroke = { ...stroke, ops: [...stroke.ops] };
      list[list.indexOf(stroke)] = fresh;
      index.set(fresh.id, fresh);
      copied.add(fresh.id);
      stroke = fresh;
    }
    stroke.ops.push(op);
  }
  return list;
}
