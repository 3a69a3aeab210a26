// Note search over the FTS5 table `note_text`, which is brought up to date lazily: only right
// before a search, and only for notes the trigger marked stale since.

import type { SqlDatabase } from "../sql/client.ts";
import { NOTE_COLUMNS, PENDING_MOVES, type StoredNote } from "./notes.ts";
import { plainText } from "./plain-text.ts";
import { ROWS_PER_INSERT, marks, rowMarks } from "./sql-helpers.ts";

async function totalChanges(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ n: number }>("SELECT total_changes() AS n");
  return rows[0]?.n ?? 0;
}

/**
 * Removes the rows of notes that are gone and indexes the stale notes again. `cleanAt` is the
 * connection's count of changed rows when the index was last left up to date: while no row of
 * any table has changed since, there is nothing to remove or index, and both scans are skipped.
 * Answers the count to pass next time.
 */
export async function refreshText(db: SqlDatabase, cleanAt: number | null): Promise<number> {
  if (cleanAt !== null && (await totalChanges(db)) === cleanAt) return cleanAt;
  await db.execute(
    "DELETE FROM note_text WHERE NOT EXISTS (SELECT 1 FROM notes WHERE notes.id = note_text.note_id)",
  );
  // Each pass clears the flag of the rows it read (by rowid, which every row has), so the
  // loop ends.
  for (;;) {
    const stale = await db.select<{
      rowid: number;
      id: string;
      title: string | null;
      content: string | null;
    }>(`SELECT rowid, id, title, content FROM notes WHERE text_stale = 1 LIMIT ${ROWS_PER_INSERT}`);
    if (stale.length === 0) return totalChanges(db);
    const ids = stale.map((note) => note.id);
    await db.execute(`DELETE FROM note_text WHERE note_id IN (${marks(ids.length)})`, ids);
    await db.execute(
      `INSERT INTO note_text (note_id, title, body) VALUES ${rowMarks(stale.length, "(?, ?, ?)")}`,
      stale.flatMap((note) => [note.id, note.title ?? "", plainText(note.content ?? "")]),
    );
    await db.execute(
      `UPDATE notes SET text_stale = 0 WHERE rowid IN (${marks(stale.length)})`,
      stale.map((note) => note.rowid),
    );
  }
}

/**
 * The Space's notes matching the expression, best first, with pending moves applied; notes
 * being deleted are left out.
 */
export async function matchNotes(
  db: SqlDatabase,
  spaceId: string,
  expression: string,
): Promise<StoredNote[]> {
  return db.select<StoredNote & Record<string, unknown>>(
    `SELECT ${NOTE_COLUMNS} FROM note_text JOIN notes n ON n.id = note_text.note_id` +
      ` ${PENDING_MOVES} WHERE note_text MATCH ? AND n.space_id = ? AND n.deleting = 0` +
      " ORDER BY note_text.rank",
    [expression, spaceId],
  );
}
