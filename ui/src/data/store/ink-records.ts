// Stroke and operation rows as the store reads, stores and exchanges them, and the run batch:
// one slice of one device's ink run, with its JSON wire form (points as base64 blobs).

import { decodePoints, encodePoints, fromBase64, toBase64, type Point } from "./points.ts";

export interface StrokeRow {
  id: string;
  note_id: string | null;
  document_id: string | null;
  page: number | null;
  tool: string | null;
  color: string | null;
  width: number | null;
  written_zoom: number | null;
  video_ts: number | null;
  created_at: string | null;
  device_id: string | null;
  origin: string | null;
  seq: number | null;
  points: Point[];
}

export interface OpRow {
  id: string;
  stroke_id: string;
  op: string;
  payload: unknown;
  created_at: string | null;
  device_id: string | null;
  origin: string | null;
  seq: number | null;
  stamp: number | null;
}

/** A stroke with its operations in log order, as the ink layer loads it. */
export interface InkStroke extends StrokeRow {
  ops: OpRow[];
}

/** Rows of one run with `from` < seq ≤ `through`. */
export interface RunBatch {
  origin: string;
  from: number;
  through: number;
  strokes: StrokeRow[];
  ops: OpRow[];
}

/** Columns of `strokes` other than `points`, in table order. */
export const STROKE_COLUMNS = [
  "id",
  "note_id",
  "document_id",
  "page",
  "tool",
  "color",
  "width",
  "written_zoom",
  "video_ts",
  "created_at",
  "device_id",
  "origin",
  "seq",
] as const;

export const OP_COLUMNS = [
  "id",
  "stroke_id",
  "op",
  "payload",
  "created_at",
  "device_id",
  "origin",
  "seq",
  "stamp",
] as const;

/** A JSON text column read back; text that does not parse counts as absent. */
export function parseJson(text: unknown): unknown {
  if (typeof text !== "string") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** A stroke row as selected: `points` arrives as the blob's bytes. */
export function strokeFromRow(row: Record<string, unknown>): StrokeRow {
  const stroke = pick(row, STROKE_COLUMNS) as unknown as StrokeRow;
  stroke.points = Array.isArray(row.points) ? decodePoints(row.points as number[]) : [];
  return stroke;
}

/** An op row as selected: `payload` arrives as JSON text. */
export function opFromRow(row: Record<string, unknown>): OpRow {
  const op = pick(row, OP_COLUMNS) as unknown as OpRow;
  op.payload = parseJson(row.payload);
  return op;
}

function pick(row: Record<string, unknown>, columns: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const column of columns) out[column] = row[column] ?? null;
  return out;
}

/** The JSON wire form: every stroke's points as the base64 text of its points blob. */
export function runBatchToWire(batch: RunBatch): string {
  return JSON.stringify({
    ...batch,
    strokes: batch.strokes.map((s) => ({ ...s, points: toBase64(encodePoints(s.points)) })),
  });
}

function wirePoints(points: unknown): Point[] {
  if (Array.isArray(points)) return points as Point[];
  if (typeof points !== "string") return [];
  const bytes = fromBase64(points);
  return bytes ? decodePoints(bytes) : [];
}

/**
 * A run batch from its wire form (text or parsed), points given as a list or as base64 text.
 * Rows keep the stored columns only. Fails when the batch's own fields are missing.
 */
export function runBatchFromWire(wire: unknown): RunBatch {
  const value = typeof wire === "string" ? (JSON.parse(wire) as unknown) : wire;
  const batch = (value ?? {}) as Record<string, unknown>;
  const { origin, from, through, strokes, ops } = batch;
  if (
    typeof origin !== "string" ||
    typeof from !== "number" ||
    typeof through !== "number" ||
    !Array.isArray(strokes) ||
    !Array.isArray(ops)
  ) {
    throw new Error("Not a run batch: it needs origin, from, through, strokes and ops.");
  }
  return {
    origin,
    from,
    through,
    strokes: strokes.map((row: Record<string, unknown>) => ({
      ...(pick(row ?? {}, STROKE_COLUMNS) as unknown as StrokeRow),
      points: wirePoints(row?.points),
    })),
    ops: ops.map((row: Record<string, unknown>) => ({
      ...(pick(row ?? {}, OP_COLUMNS) as unknown as OpRow),
    })),
  };
}
