// Strokes and ops for the ink layer's tests.

import type { InkStroke, OpRow } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";

let count = 0;

export function inkStroke(points: Point[], fields: Partial<InkStroke> = {}): InkStroke {
  return {
    id: `s${++count}`,
    note_id: "n",
    document_id: null,
    page: 1,
    tool: "pen",
    color: "#000000",
    width: 2,
    written_zoom: 1,
    video_ts: null,
    created_at: "2024-05-01T09:00:00.000Z",
    device_id: null,
    origin: null,
    seq: null,
    points,
    ops: [],
    ...fields,
  };
}

export function opRow(op: string, payload: unknown = {}, fields: Partial<OpRow> = {}): OpRow {
  return {
    id: `o${++count}`,
    stroke_id: "",
    op,
    payload,
    created_at: null,
    device_id: null,
    origin: null,
    seq: null,
    stamp: null,
    ...fields,
  };
}

/** Points rounded to hundredths, for comparing geometry computed two ways. */
export function rounded(points: readonly Point[]): number[][] {
  return points.map((p) => p.slice(0, 2).map((v) => Math.round((v as number) * 100) / 100 + 0));
}
