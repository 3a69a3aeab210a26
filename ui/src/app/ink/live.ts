// Ink that arrives over the direct link while a note is open: the batch is applied in place
// when it can be, in stamp order; anything else asks for a reload from the store.

import type { InkStroke, OpRow, StrokeRow } from "../../data/store/ink-records.ts";

export interface LinkedInk {
  strokes: readonly StrokeRow[];
  ops: readonly OpRow[];
}

/** Inserts by `created_at`: before the first stroke with a later or missing one. */
export function insertByTime(list: InkStroke[], stroke: InkStroke): void {
  const at = stroke.created_at;
  const before =
    at === null ? -1 : list.findIndex((s) => s.created_at === null || s.created_at > at);
  if (before < 0) list.push(stroke);
  else list.splice(before, 0, stroke);
}

/**
 * The list with the batch applied, or null when it has to be reloaded: a stroke already
 * present, or an op whose stamp is not past its stroke's last op.
 */
export function applyLinked(
  current: readonly InkStroke[],
  linked: LinkedInk,
  belongs: (stroke: StrokeRow) => boolean,
): InkStroke[] | null {
  const list = [...current];
  const index = new Map(list.map((s) => [s.id, s]));
  for (const row of linked.strokes) {
    if (!belongs(row)) continue;
    if (index.has(row.id)) return null;
    const stroke: InkStroke = { ...row, ops: [] };
    insertByTime(list, stroke);
    index.set(stroke.id, stroke);
  }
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
