// The schema's history on PRAGMA user_version, which counts the steps applied. No step runs in
// a transaction, so each one is safe to run again after an interruption: objects are created
// only when missing, and a column is added or dropped only after table_info shows whether it
// is there.

import type { SqlDatabase } from "../sql/client.ts";
import { encodePoints, toHex } from "./points.ts";
import { parseJson } from "./ink-records.ts";
import { ROWS_PER_INSERT, rowMarks } from "./sql-helpers.ts";

export type MigrationStep = (db: SqlDatabase) => Promise<void>;

interface ColumnInfo {
  name: string;
  type: string;
}

async function columns(db: SqlDatabase, table: string): Promise<ColumnInfo[]> {
  return db.select<{ name: string; type: string }>(`PRAGMA table_info(${table})`);
}

async function hasColumn(db: SqlDatabase, table: string, column: string): Promise<boolean> {
  return (await columns(db, table)).some((c) => c.name === column);
}

async function addColumn(db: SqlDatabase, table: string, column: string, definition: string) {
  if (!(await hasColumn(db, table, column))) {
    await db.execute(`ALTER TABLE ${table} ADD COLUMN ${column} ${definition}`);
  }
}

async function dropColumn(db: SqlDatabase, table: string, column: string) {
  if (await hasColumn(db, table, column)) {
    await db.execute(`ALTER TABLE ${table} DROP COLUMN ${column}`);
  }
}

/** A change-feed pass from the start: the next catch-up reads everything again. */
const RESET_CURSOR = "UPDATE meta SET value = '0' WHERE key = 'cursor';";
/** Until that pass completes the copy is not read from. */
const FORGET_FILLED = "DELETE FROM meta WHERE key = 'filled';";

// Stroke points move from JSON text to the points blob, 200 strokes per statement. Strokes are
// found again by rowid, which every row has, so a row without an id cannot keep the loop going.
async function pointsToBlobs(db: SqlDatabase): Promise<void> {
  const points = (await columns(db, "strokes")).find((c) => c.name === "points");
  if (points && points.type.toUpperCase() === "TEXT") {
    await addColumn(db, "strokes", "points_bytes", "BLOB NOT NULL DEFAULT x''");
    for (;;) {
      const rows = await db.select<{ rowid: number; points: string }>(
        `SELECT rowid, points FROM strokes WHERE points_bytes = x'' LIMIT ${ROWS_PER_INSERT}`,
      );
      if (rows.length === 0) break;
      const values: (number | string)[] = [];
      for (const row of rows) {
        const list = parseJson(row.points);
        values.push(row.rowid, toHex(encodePoints(Array.isArray(list) ? list : [])));
      }
      await db.execute(
        "UPDATE strokes SET points_bytes = v.column2" +
          ` FROM (VALUES ${rowMarks(rows.length, "(?, unhex(?))")}) AS v` +
          " WHERE strokes.rowid = v.column1",
        values,
      );
    }
    await db.execute("ALTER TABLE strokes DROP COLUMN points");
  }
  if (await hasColumn(db, "strokes", "points_bytes")) {
    await db.execute("ALTER TABLE strokes RENAME COLUMN points_bytes TO points");
  }
}

// The full-text table follows its content table row by row, and a note counts as indexed once
// its row is written. Dropping note_plain drops these with it.
const NOTE_PLAIN_TRIGGERS = `
  CREATE TRIGGER note_plain_added AFTER INSERT ON note_plain BEGIN
    INSERT INTO note_text (rowid, title, body) VALUES (new.id, new.title, new.body);
    UPDATE notes SET text_stale = 0 WHERE id = new.note_id;
  END;
  CREATE TRIGGER note_plain_removed AFTER DELETE ON note_plain BEGIN
    INSERT INTO note_text (note_text, rowid, title, body)
    VALUES ('delete', old.id, old.title, old.body);
  END;
  CREATE TRIGGER note_plain_changed AFTER UPDATE ON note_plain BEGIN
    INSERT INTO note_text (note_text, rowid, title, body)
    VALUES ('delete', old.id, old.title, old.body);
    INSERT INTO note_text (rowid, title, body) VALUES (new.id, new.title, new.body);
    UPDATE notes SET text_stale = 0 WHERE id = new.note_id;
  END;`;

/** Step i makes schema version i + 1. */
export const MIGRATIONS: readonly MigrationStep[] = [
  // 1
  async (db) => {
    await db.execute(`
      CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);
      CREATE TABLE IF NOT EXISTS notes (
        id TEXT PRIMARY KEY, space_id TEXT NOT NULL, title TEXT, content TEXT,
        pinned INTEGER NOT NULL DEFAULT 0, page_count INTEGER, created_at TEXT, updated_at TEXT,
        revision INTEGER);
      CREATE INDEX IF NOT EXISTS notes_space ON notes (space_id);
      CREATE TABLE IF NOT EXISTS strokes (
        id TEXT PRIMARY KEY, note_id TEXT, document_id TEXT, page INTEGER, tool TEXT, color TEXT,
        width REAL, written_zoom REAL, video_ts REAL, created_at TEXT, device_id TEXT,
        points TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS strokes_note ON strokes (note_id);
      CREATE TABLE IF NOT EXISTS ops (
        id TEXT PRIMARY KEY, stroke_id TEXT NOT NULL, op TEXT NOT NULL, payload TEXT,
        created_at TEXT, device_id TEXT);
      CREATE INDEX IF NOT EXISTS ops_stroke ON ops (stroke_id);`);
  },
  // 2
  async (db) => {
    await db.execute(`CREATE TABLE IF NOT EXISTS outbox (
      seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, note_id TEXT, body TEXT NOT NULL)`);
  },
  // 3
  async (db) => {
    await db.execute(
      "CREATE TABLE IF NOT EXISTS remembered (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    );
  },
  // 4
  (db) => addColumn(db, "notes", "deleting", "INTEGER NOT NULL DEFAULT 0"),
  // 5
  async (db) => {
    await db.execute("CREATE TABLE IF NOT EXISTS conflicts (note_id TEXT PRIMARY KEY, base TEXT)");
  },
  // 6
  (db) => addColumn(db, "conflicts", "edited_at", "TEXT"),
  // 7
  async (db) => {
    await db.execute(
      `CREATE INDEX IF NOT EXISTS strokes_document ON strokes (document_id); ${RESET_CURSOR}`,
    );
  },
  // 8
  async (db) => {
    await db.execute(`CREATE VIRTUAL TABLE IF NOT EXISTS note_text USING fts5(
      note_id UNINDEXED, title, body, tokenize = 'porter unicode61 remove_diacritics 2')`);
    await addColumn(db, "notes", "text_stale", "INTEGER NOT NULL DEFAULT 1");
    await db.execute(`CREATE TRIGGER IF NOT EXISTS notes_text_changed
      AFTER UPDATE OF title, content ON notes
      WHEN old.title IS NOT new.title OR old.content IS NOT new.content
      BEGIN UPDATE notes SET text_stale = 1 WHERE rowid = new.rowid; END`);
  },
  // 9: no stemming, so a prefix finds what was typed
  async (db) => {
    await db.execute(`
      DROP TABLE IF EXISTS note_text;
      CREATE VIRTUAL TABLE note_text USING fts5(
        note_id UNINDEXED, title, body, tokenize = 'unicode61 remove_diacritics 2');
      UPDATE notes SET text_stale = 1;`);
  },
  // 10
  (db) => dropColumn(db, "notes", "pinned"),
  // 11
  async (db) => {
    await addColumn(db, "strokes", "origin", "TEXT");
    await addColumn(db, "strokes", "seq", "INTEGER");
    await addColumn(db, "ops", "origin", "TEXT");
    await addColumn(db, "ops", "seq", "INTEGER");
    await addColumn(db, "ops", "stamp", "INTEGER");
    await db.execute(`
      CREATE INDEX IF NOT EXISTS strokes_origin ON strokes (origin, seq);
      CREATE INDEX IF NOT EXISTS ops_origin ON ops (origin, seq);
      CREATE TABLE IF NOT EXISTS link_have (origin TEXT PRIMARY KEY, seq INTEGER NOT NULL);`);
  },
  // 12: ink no longer travels through the outbox
  async (db) => {
    await db.execute(`DELETE FROM outbox WHERE kind IN ('ops', 'strokes'); ${RESET_CURSOR}`);
  },
  // 13
  (db) => addColumn(db, "notes", "folder_id", "TEXT"),
  // 14
  pointsToBlobs,
  // 15
  async (db) => {
    await db.execute(`CREATE TABLE IF NOT EXISTS spaces (
      id TEXT PRIMARY KEY, body TEXT NOT NULL, updated_at TEXT); ${FORGET_FILLED}`);
  },
  // 16
  async (db) => {
    await db.execute(`${RESET_CURSOR} ${FORGET_FILLED}`);
  },
  // 17
  (db) => addColumn(db, "outbox", "space_id", "TEXT"),
  // 18
  async (db) => {
    await db.execute(`
      CREATE TABLE IF NOT EXISTS folders (
        id TEXT PRIMARY KEY, space_id TEXT NOT NULL, parent_id TEXT, body TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS folders_space ON folders (space_id);
      CREATE TABLE IF NOT EXISTS documents (
        id TEXT PRIMARY KEY, space_id TEXT NOT NULL, folder_id TEXT, body TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS documents_space ON documents (space_id);
      CREATE TABLE IF NOT EXISTS annotations (
        id TEXT PRIMARY KEY, document_id TEXT NOT NULL, body TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS annotations_document ON annotations (document_id);
      ${RESET_CURSOR} ${FORGET_FILLED}`);
  },
  // 19
  async (db) => {
    await db.execute(`CREATE TABLE IF NOT EXISTS uploads (
      id TEXT PRIMARY KEY, space_id TEXT NOT NULL, folder_id TEXT, name TEXT NOT NULL,
      size INTEGER NOT NULL, content_type TEXT, at TEXT NOT NULL, failure TEXT)`);
  },
  // 20: sending and queueing look a note's rows up by note_id
  async (db) => {
    await db.execute("CREATE INDEX IF NOT EXISTS outbox_note ON outbox (note_id)");
  },
  // 21: the index is written with each note, so it is found by note id without a scan; the
  // notes already here are indexed again in the background
  async (db) => {
    await db.execute(`
      DROP TABLE IF EXISTS note_text;
      DROP TABLE IF EXISTS note_plain;
      CREATE TABLE note_plain (
        id INTEGER PRIMARY KEY, note_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
        body TEXT NOT NULL);
      CREATE VIRTUAL TABLE note_text USING fts5(
        title, body, content = 'note_plain', content_rowid = 'id',
        tokenize = 'unicode61 remove_diacritics 2');
      ${NOTE_PLAIN_TRIGGERS}
      CREATE TRIGGER IF NOT EXISTS notes_removed AFTER DELETE ON notes
      BEGIN DELETE FROM note_plain WHERE note_id = old.id; END;
      CREATE INDEX IF NOT EXISTS notes_unindexed ON notes (text_stale) WHERE text_stale = 1;
      UPDATE notes SET text_stale = 1;`);
  },
  // 22: the calendar's events, kept to be read and changed offline; the change feed is read
  // again from its start, since the pages already applied passed over their list
  async (db) => {
    await db.execute(`
      CREATE TABLE IF NOT EXISTS calendar_events (
        id TEXT PRIMARY KEY, body TEXT NOT NULL, updated_at TEXT);
      DELETE FROM meta WHERE key = 'cursor';`);
  },
];

export const SCHEMA_VERSION = MIGRATIONS.length;

/** The version from which the points blob exists; coming from below it compacts the file. */
const COMPACTED_AT = 14;

export async function schemaVersion(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ user_version: number }>("PRAGMA user_version");
  return rows[0]?.user_version ?? 0;
}

/**
 * Brings the database up to the last step. Answers false, touching nothing, when the database
 * is newer than the steps this build knows.
 */
export async function migrate(
  db: SqlDatabase,
  warn: (message: string, error: unknown) => void,
  steps: readonly MigrationStep[] = MIGRATIONS,
): Promise<boolean> {
  const from = await schemaVersion(db);
  if (from > steps.length) return false;
  for (let i = from; i < steps.length; i++) {
    await (steps[i] as MigrationStep)(db);
    await db.execute(`PRAGMA user_version = ${i + 1}`);
  }
  if (from < COMPACTED_AT && steps.length >= COMPACTED_AT) {
    try {
      await db.execute("VACUUM");
    } catch (error) {
      warn("Local copy: could not compact", error);
    }
  }
  return true;
}
