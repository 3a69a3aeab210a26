// Ink in the store: reading a note's or document's strokes with their ops in drawing order, and
// the ink runs. Each installation numbers its own ops in its own run (origin, seq) and stamps
// them with a clock that never goes back; runs are copied whole between devices.

import type { Row, SqlDatabase, SqlValue } from "../sql/client.ts";
import { addChanged, emptyChangeSet, type ChangeSet } from "./change-set.ts";
import {
  OP_COLUMNS,
  STROKE_COLUMNS,
  opFromRow,
  strokeFromRow,
  type InkStroke,
  type OpRow,
  type RunBatch,
  type StrokeRow,
} from "./ink-records.ts";
import { encodePoints, toHex } from "./points.ts";
import {
  IDS_PER_LIST,
  ROWS_PER_INSERT,
  chunks,
  getMeta,
  marks,
  rowMarks,
  setMeta,
} from "./sql-helpers.ts";

declare module "./change-set.ts" {
  interface ChangeKeys {
    /** Notes whose ink changed. */
    ink: true;
    /** Documents whose ink changed. */
    documents: true;
  }
}

/** Strokes of a note or document, or of a note's first page. */
export type InkScope = { noteId: string; firstPage?: boolean } | { documentId: string };

function scopeFilter(scope: InkScope): [string, SqlValue[]] {
  if ("documentId" in scope) return ["s.document_id = ?", [scope.documentId]];
  if (!scope.firstPage) return ["s.note_id = ?", [scope.noteId]];
  // A transformed stroke may have moved onto the first page from any other.
  return [
    "s.note_id = ? AND (s.page = 1 OR EXISTS (SELECT 1 FROM ops m" +
      " WHERE m.stroke_id = s.id AND m.op IN ('move', 'scale', 'rotate')))",
    [scope.noteId],
  ];
}

/**
 * Strokes without `created_at` last, then by `created_at`, then as inserted. Ops by their
 * stamp, or without one by `created_at` in whole milliseconds (from the Julian day, in SQL);
 * ops without either last, then by origin, then as inserted.
 */
export async function readInk(db: SqlDatabase, scope: InkScope): Promise<InkStroke[]> {
  const [filter, values] = scopeFilter(scope);
  const strokeRows = await db.select(
    `SELECT s.* FROM strokes s WHERE ${filter}` +
      " ORDER BY s.created_at IS NULL, s.created_at, s.rowid",
    values,
  );
  const opRows = await db.select(
    "SELECT * FROM (SELECT o.*, o.rowid AS row_order," +
      " COALESCE(o.stamp, CAST((julianday(o.created_at) - 2440587.5) * 86400000 AS INTEGER))" +
      " AS sort_key FROM ops o" +
      ` WHERE o.stroke_id IN (SELECT s.id FROM strokes s WHERE ${filter}))` +
      " ORDER BY sort_key IS NULL, sort_key, origin, row_order",
    values,
  );
  const strokes = strokeRows.map((row) => ({ ...strokeFromRow(row), ops: [] as OpRow[] }));
  const byId = new Map(strokes.map((stroke) => [stroke.id, stroke]));
  for (const row of opRows) byId.get(row.stroke_id as string)?.ops.push(opFromRow(row));
  return strokes;
}

/** This installation's run origin, made on first use. */
export async function linkDevice(db: SqlDatabase): Promise<string> {
  const stored = await getMeta(db, "link_device");
  if (stored) return stored;
  const made = crypto.randomUUID();
  await setMeta(db, "link_device", made);
  return made;
}

export async function linkHave(db: SqlDatabase): Promise<Record<string, number>> {
  const rows = await db.select<{ origin: string; seq: number }>(
    "SELECT origin, seq FROM link_have",
  );
  return Object.fromEntries(rows.map((row) => [row.origin, row.seq]));
}

async function held(db: SqlDatabase, origin: string): Promise<number> {
  const rows = await db.select<{ seq: number }>("SELECT seq FROM link_have WHERE origin = ?", [
    origin,
  ]);
  return rows[0]?.seq ?? 0;
}

async function raiseHeld(db: SqlDatabase, origin: string, seq: number): Promise<void> {
  await db.write(
    "INSERT INTO link_have (origin, seq) VALUES (?, ?)" +
      " ON CONFLICT (origin) DO UPDATE SET seq = max(seq, excluded.seq)",
    [origin, seq],
  );
}

async function clock(db: SqlDatabase): Promise<number> {
  return Number(await getMeta(db, "link_clock")) || 0;
}

/** An op as the ink layer hands it over; the store sets its run fields. */
export type NewOp = Pick<OpRow, "id" | "stroke_id" | "op"> &
  Partial<Pick<OpRow, "payload" | "device_id" | "created_at">>;

function checkOps(ops: readonly NewOp[]): void {
  for (const op of ops) {
    if (
      typeof op?.id !== "string" ||
      typeof op.stroke_id !== "string" ||
      typeof op.op !== "string"
    ) {
      throw new Error(`An ink op needs text id, stroke_id and op: ${JSON.stringify(op)}`);
    }
  }
}

function opValues(op: OpRow): SqlValue[] {
  return OP_COLUMNS.map((column) => {
    if (column === "payload") return op.payload == null ? null : JSON.stringify(op.payload);
    return (op[column] ?? null) as SqlValue;
  });
}

async function existingIds(db: SqlDatabase, table: string, ids: string[]): Promise<Set<string>> {
  const found = new Set<string>();
  for (const part of chunks(ids, IDS_PER_LIST)) {
    const rows = await db.select<{ id: string }>(
      `SELECT id FROM ${table} WHERE id IN (${marks(part.length)})`,
      part,
    );
    for (const row of rows) found.add(row.id);
  }
  return found;
}

/**
 * Stamps this installation's ops into its run and stores those not stored yet. Sequence
 * numbers are given before repeats are dropped, so a run may have gaps.
 */
export async function saveOps(
  db: SqlDatabase,
  ops: readonly NewOp[],
  now: () => number,
): Promise<void> {
  checkOps(ops);
  if (ops.length === 0) return;
  const origin = await linkDevice(db);
  const firstSeq = (await held(db, origin)) + 1;
  let stamp = await clock(db);
  const stamped: OpRow[] = ops.map((op, i) => {
    stamp = Math.max(now(), stamp + 1);
    return {
      id: op.id,
      stroke_id: op.stroke_id,
      op: op.op,
      payload: op.payload ?? null,
      created_at: op.created_at ?? null,
      device_id: op.device_id ?? null,
      origin,
      seq: firstSeq + i,
      stamp,
    };
  });
  await setMeta(db, "link_clock", String(stamp));
  await raiseHeld(db, origin, firstSeq + ops.length - 1);

  const stored = await existingIds(
    db,
    "ops",
    stamped.map((op) => op.id),
  );
  const fresh = stamped.filter((op) => {
    if (stored.has(op.id)) return false;
    stored.add(op.id);
    return true;
  });
  const row = `(${marks(OP_COLUMNS.length)})`;
  for (const part of chunks(fresh, ROWS_PER_INSERT)) {
    await db.write(
      `INSERT INTO ops (${OP_COLUMNS.join(", ")}) VALUES ${rowMarks(part.length, row)}` +
        " ON CONFLICT (id) DO NOTHING",
      part.flatMap(opValues),
    );
  }
}

/**
 * Stamps strokes written here into this installation's run (the writing device defaults to the
 * run's origin) and stores them; a stroke already stored keeps what it has.
 */
export async function saveStrokes(db: SqlDatabase, strokes: readonly StrokeRow[]): Promise<void> {
  for (const stroke of strokes) {
    if (typeof stroke?.id !== "string" || !Array.isArray(stroke.points)) {
      throw new Error(`A stroke needs a text id and a list of points: ${JSON.stringify(stroke)}`);
    }
  }
  if (strokes.length === 0) return;
  const origin = await linkDevice(db);
  const firstSeq = (await held(db, origin)) + 1;
  const stamped = strokes.map((stroke, i) => ({
    ...stroke,
    device_id: stroke.device_id ?? origin,
    origin,
    seq: firstSeq + i,
  }));
  await raiseHeld(db, origin, firstSeq + strokes.length - 1);
  const columns = [...STROKE_COLUMNS, "points"];
  const row = `(${marks(STROKE_COLUMNS.length)}, unhex(?))`;
  for (const part of chunks(stamped, ROWS_PER_INSERT)) {
    await db.write(
      `INSERT INTO strokes (${columns.join(", ")}) VALUES ${rowMarks(part.length, row)}` +
        " ON CONFLICT (id) DO NOTHING",
      part.flatMap(strokeValues),
    );
  }
}

/**
 * The next slice of a run after `from`: at most `limit` rows (strokes and ops together), up to
 * the seq where that many end, or to what is held. Null when nothing after `from` is held.
 */
export async function linkBatch(
  db: SqlDatabase,
  origin: string,
  from: number,
  limit: number,
): Promise<RunBatch | null> {
  if (!Number.isInteger(limit) || limit < 1) throw new RangeError(`A batch limit of ${limit}`);
  const have = await held(db, origin);
  if (have <= from) return null;
  const range = " WHERE origin = ? AND seq > ? AND seq <= ? ORDER BY seq LIMIT ?";
  const values = [origin, from, have, limit + 1];
  const strokes = (await db.select(`SELECT * FROM strokes${range}`, values)).map(strokeFromRow);
  const ops = (await db.select(`SELECT * FROM ops${range}`, values)).map(opFromRow);
  const seqs = [...strokes, ...ops].map((row) => row.seq as number).sort((a, b) => a - b);
  const through = seqs.length > limit ? (seqs[limit - 1] as number) : have;
  return {
    origin,
    from,
    through,
    strokes: strokes.filter((s) => (s.seq as number) <= through),
    ops: ops.filter((o) => (o.seq as number) <= through),
  };
}

function continues(row: StrokeRow | OpRow, origin: string, after: number): boolean {
  return row.origin === origin && typeof row.seq === "number" && row.seq > after;
}

function strokeValues(stroke: StrokeRow): SqlValue[] {
  return [
    ...STROKE_COLUMNS.map((column) => (stroke[column] ?? null) as SqlValue),
    toHex(encodePoints(stroke.points)),
  ];
}

/**
 * Inserts rows, or gives an existing row without a run its run fields. Answers the rows
 * written, with the `returning` columns as stored.
 */
async function storeRows<T, R extends Row>(
  db: SqlDatabase,
  table: "strokes" | "ops",
  rows: T[],
  columns: readonly string[],
  row: string,
  runColumns: readonly string[],
  returning: string,
  values: (item: T) => SqlValue[],
): Promise<R[]> {
  const written: R[] = [];
  const update = runColumns.map((column) => `${column} = excluded.${column}`).join(", ");
  for (const part of chunks(rows, ROWS_PER_INSERT)) {
    written.push(
      ...(await db.select<R>(
        `INSERT INTO ${table} (${columns.join(", ")}) VALUES ${rowMarks(part.length, row)}` +
          ` ON CONFLICT (id) DO UPDATE SET ${update} WHERE ${table}.origin IS NULL` +
          ` RETURNING ${returning}`,
        part.flatMap(values),
      )),
    );
  }
  return written;
}

interface Place {
  id: string;
  note_id: string | null;
  document_id: string | null;
}

/** Where the ops' strokes live: their notes and documents. */
async function placesOf(db: SqlDatabase, strokeIds: string[]): Promise<Place[]> {
  const places: Place[] = [];
  for (const part of chunks(strokeIds, IDS_PER_LIST)) {
    places.push(
      ...(await db.select<Place & Row>(
        `SELECT id, note_id, document_id FROM strokes WHERE id IN (${marks(part.length)})`,
        part,
      )),
    );
  }
  return places;
}

export type Received = { accepted: false } | { accepted: true; change: ChangeSet | null };

/**
 * Stores what continues the run held here. A batch starting past it is refused (a gap); one
 * ending at or below it stores nothing. Rows already here keep their content; one without a
 * run only gains the incoming run fields.
 */
export async function receiveLink(db: SqlDatabase, batch: RunBatch): Promise<Received> {
  const have = await held(db, batch.origin);
  if (batch.from > have) return { accepted: false };
  if (batch.through <= have) return { accepted: true, change: null };

  const strokes = batch.strokes.filter(
    (s) => typeof s.id === "string" && continues(s, batch.origin, have),
  );
  const ops = batch.ops.filter(
    (o) =>
      typeof o.id === "string" &&
      typeof o.stroke_id === "string" &&
      typeof o.op === "string" &&
      continues(o, batch.origin, have),
  );
  const newStrokes = await storeRows<StrokeRow, Place & Row>(
    db,
    "strokes",
    strokes,
    [...STROKE_COLUMNS, "points"],
    `(${marks(STROKE_COLUMNS.length)}, unhex(?))`,
    ["origin", "seq"],
    "id, note_id, document_id",
    strokeValues,
  );
  const newOps = await storeRows<OpRow, { id: string; stroke_id: string }>(
    db,
    "ops",
    ops,
    OP_COLUMNS,
    `(${marks(OP_COLUMNS.length)})`,
    ["origin", "seq", "stamp"],
    "id, stroke_id",
    opValues,
  );

  const stamps = ops.map((op) => op.stamp).filter((s): s is number => typeof s === "number");
  if (stamps.length > 0) {
    await setMeta(db, "link_clock", String(Math.max(await clock(db), ...stamps)));
  }
  await raiseHeld(db, batch.origin, batch.through);

  // The notes and documents of what was written, as stored.
  const change = emptyChangeSet();
  const strokeIds = new Set(newStrokes.map((s) => s.id));
  const opIds = new Set(newOps.map((o) => o.id));
  change.linked = {
    strokes: strokes.filter((s) => strokeIds.has(s.id)),
    ops: ops.filter((o) => opIds.has(o.id)),
  };
  const elsewhere = [...new Set(newOps.map((o) => o.stroke_id))].filter((id) => !strokeIds.has(id));
  for (const place of [...newStrokes, ...(await placesOf(db, elsewhere))]) {
    if (place.note_id) addChanged(change, "ink", [place.note_id]);
    if (place.document_id) addChanged(change, "documents", [place.document_id]);
  }
  return { accepted: true, change };
}
