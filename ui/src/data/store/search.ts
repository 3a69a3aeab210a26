// Note search over the FTS5 table `note_text`, whose content is `note_plain`: each note's title
// and plain text, written in the store operation that writes the note. A note the trigger marks
// stale (`text_stale`) and nothing indexed since waits for the background pass; searches never
// wait for it, and say when they answered without some notes.

import type { SqlDatabase } from "../sql/client.ts";
import { HIT_COLUMNS, PENDING_MOVES, type NoteHit } from "./notes.ts";
import { plainText } from "./plain-text.ts";
import { IDS_PER_LIST, ROWS_PER_INSERT, chunks, marks, rowMarks } from "./sql-helpers.ts";

interface NoteText {
  id: string;
  title: string | null;
  content: string | null;
}

async function writeIndex(db: SqlDatabase, notes: readonly NoteText[]): Promise<void> {
  for (const list of chunks(notes, ROWS_PER_INSERT)) {
    await db.execute(
      `INSERT INTO note_plain (note_id, title, body) VALUES ${rowMarks(list.length, "(?, ?, ?)")}` +
        " ON CONFLICT (note_id) DO UPDATE SET title = excluded.title, body = excluded.body",
      list.flatMap((note) => [note.id, note.title ?? "", plainText(note.content ?? "")]),
    );
  }
}

/** Indexes the named notes where their text changed: called by whatever writes notes. */
export async function indexNotes(db: SqlDatabase, ids: Iterable<string>): Promise<void> {
  for (const list of chunks([...new Set(ids)], IDS_PER_LIST)) {
    const stale = await db.select<NoteText & Record<string, unknown>>(
      `SELECT id, title, content FROM notes WHERE text_stale = 1 AND id IN (${marks(list.length)})`,
      list,
    );
    await writeIndex(db, stale);
  }
}

/** Indexes up to `limit` of the notes still waiting; answers how many still wait after that. */
export async function indexWaiting(db: SqlDatabase, limit: number): Promise<number> {
  const stale = await db.select<NoteText & Record<string, unknown>>(
    `SELECT id, title, content FROM notes WHERE text_stale = 1 LIMIT ${limit}`,
  );
  await writeIndex(db, stale);
  return stale.length < limit ? 0 : unindexedCount(db);
}

export async function unindexedCount(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ n: number }>(
    "SELECT count(*) AS n FROM notes WHERE text_stale = 1",
  );
  return rows[0]?.n ?? 0;
}

export async function noteCount(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ n: number }>("SELECT count(*) AS n FROM notes");
  return rows[0]?.n ?? 0;
}

/**
 * The hits of the Space's notes matching the expression, best first, with pending moves
 * applied; notes being deleted are left out.
 */
export async function matchNotes(
  db: SqlDatabase,
  spaceId: string,
  expression: string,
): Promise<NoteHit[]> {
  // The match with its rank first, as a bare MATCH reads it; the notes joined to what it found.
  return db.select<NoteHit & Record<string, unknown>>(
    "WITH hit AS (SELECT rowid, rank FROM note_text WHERE note_text MATCH ?)" +
      ` SELECT ${HIT_COLUMNS} FROM hit JOIN note_plain p ON p.id = hit.rowid` +
      ` JOIN notes n ON n.id = p.note_id ${PENDING_MOVES}` +
      " WHERE n.space_id = ? AND n.deleting = 0 ORDER BY hit.rank",
    [expression, spaceId],
  );
}
