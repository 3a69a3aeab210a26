// Notes from the service merged into the copy. A note whose text waits in the outbox (or is in
// conflict) is pending: it takes only where it lives from the service, its text waits to be
// sent.

import type { ServiceRecord } from "../api/client.ts";
import type { SqlDatabase, SqlValue } from "../sql/client.ts";
import { indexNotes } from "../store/search.ts";
import { IDS_PER_LIST, ROWS_PER_INSERT, chunks, marks, rowMarks } from "../store/sql-helpers.ts";

const COLUMNS = [
  "id",
  "space_id",
  "title",
  "content",
  "page_count",
  "folder_id",
  "created_at",
  "updated_at",
  "revision",
] as const;

type Column = (typeof COLUMNS)[number];

/** A note from the service: only `id` is certain. */
export type NoteRecord = ServiceRecord & { id: string };

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function integer(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : null;
}

function columnValue(note: ServiceRecord, column: Column): SqlValue {
  return column === "page_count" || column === "revision"
    ? integer(note[column])
    : text(note[column]);
}

/** The ids of notes with queued text (other than the row `except`) or a conflict. */
export async function pendingNotes(
  db: SqlDatabase,
  ids: readonly string[],
  except: number | null,
): Promise<Set<string>> {
  const pending = new Set<string>();
  for (const list of chunks([...new Set(ids)], IDS_PER_LIST)) {
    const rows = await db.select<{ note_id: string }>(
      `SELECT note_id FROM outbox WHERE kind = 'note:text' AND note_id IN (${marks(list.length)})` +
        ` AND seq IS NOT ? UNION SELECT note_id FROM conflicts WHERE note_id IN (${marks(list.length)})`,
      [...list, except, ...list],
    );
    for (const row of rows) pending.add(row.note_id);
  }
  return pending;
}

type LocalState = {
  updated_at: string | null;
  folder_id: string | null;
  deleting: number;
  /** 1 with queued text (other than the row `except`) or a conflict, as `pendingNotes`. */
  pending: number;
};

/** The local rows of the named notes, each with whether it is pending, in one query per list. */
async function localStates(db: SqlDatabase, ids: readonly string[], except: number | null) {
  const states = new Map<string, LocalState>();
  for (const list of chunks([...new Set(ids)], IDS_PER_LIST)) {
    const rows = await db.select<LocalState & { id: string }>(
      "SELECT id, updated_at, folder_id, deleting," +
        " EXISTS (SELECT 1 FROM outbox o WHERE o.note_id = notes.id AND o.kind = 'note:text'" +
        " AND o.seq IS NOT ?) OR EXISTS (SELECT 1 FROM conflicts c WHERE c.note_id = notes.id)" +
        ` AS pending FROM notes WHERE id IN (${marks(list.length)})`,
      [except, ...list],
    );
    for (const row of rows) states.set(row.id, row);
  }
  return states;
}

function isTaken(note: ServiceRecord, local: LocalState | undefined): boolean {
  if (!local || local.updated_at === null) return true;
  const incoming = text(note.updated_at);
  if (incoming === null) return false;
  return (
    incoming > local.updated_at ||
    (incoming === local.updated_at && text(note.folder_id) !== local.folder_id)
  );
}

export interface SavedNotes {
  taken: NoteRecord[];
  /** Taken notes that were being deleted here: a newer version from elsewhere brings them back. */
  deleting: NoteRecord[];
  /** Incoming notes with a local row that is not pending: no other text of theirs is queued. */
  settled: ReadonlySet<string>;
}

/**
 * Merges notes from the service; `except` is the outbox row whose answer is being applied (it
 * does not make its note pending).
 */
export async function saveNotes(
  db: SqlDatabase,
  notes: readonly ServiceRecord[],
  except: number | null,
): Promise<SavedNotes> {
  const incoming = notes.filter((note): note is NoteRecord => typeof note.id === "string");
  const locals = await localStates(
    db,
    incoming.map((note) => note.id),
    except,
  );
  const pending = (id: string) => locals.get(id)?.pending === 1;
  const taken = incoming.filter((note) => isTaken(note, locals.get(note.id)));

  const whole = taken.filter((note) => !pending(note.id));
  for (const list of chunks(whole, ROWS_PER_INSERT)) {
    await db.write(
      `INSERT INTO notes (${COLUMNS.join(", ")}) VALUES ${rowMarks(list.length, `(${marks(COLUMNS.length)})`)}` +
        ` ON CONFLICT (id) DO UPDATE SET ${COLUMNS.slice(1)
          .map((column) => `${column} = excluded.${column}`)
          .join(", ")}` +
        " WHERE notes.updated_at IS NULL OR notes.updated_at <= excluded.updated_at",
      list.flatMap((note) => COLUMNS.map((column) => columnValue(note, column))),
    );
  }
  await indexNotes(
    db,
    whole.map((note) => note.id),
  );
  for (const note of taken) {
    if (!pending(note.id)) continue;
    await db.write("UPDATE notes SET space_id = ?, page_count = ?, folder_id = ? WHERE id = ?", [
      columnValue(note, "space_id"),
      columnValue(note, "page_count"),
      columnValue(note, "folder_id"),
      note.id,
    ]);
  }
  const deleting = taken.filter((note) => locals.get(note.id)?.deleting === 1);
  const settled = new Set([...locals.keys()].filter((id) => !pending(id)));
  return { taken, deleting, settled };
}

/** A newer version from elsewhere wins over a delete waiting here (not the one being sent). */
export async function revive(
  db: SqlDatabase,
  ids: readonly string[],
  inFlight: number | null,
): Promise<void> {
  for (const list of chunks(ids, IDS_PER_LIST)) {
    await db.write(
      `DELETE FROM outbox WHERE kind = 'note:delete' AND note_id IN (${marks(list.length)}) AND seq IS NOT ?`,
      [...list, inFlight],
    );
    await db.write(`UPDATE notes SET deleting = 0 WHERE id IN (${marks(list.length)})`, list);
  }
}

const PATCHABLE: readonly Column[] = COLUMNS.slice(1);
const PENDING_KEEPS: ReadonlySet<Column> = new Set(["title", "content", "revision", "updated_at"]);

/** A partial update from the service; a pending note keeps its text. */
export async function patchNote(db: SqlDatabase, noteId: string, fields: ServiceRecord) {
  const pending = (await pendingNotes(db, [noteId], null)).has(noteId);
  const columns = PATCHABLE.filter(
    (column) => column in fields && !(pending && PENDING_KEEPS.has(column)),
  );
  if (columns.length === 0) return;
  const values: SqlValue[] = columns.map((column) => columnValue(fields, column));
  let query = `UPDATE notes SET ${columns.map((column) => `${column} = ?`).join(", ")} WHERE id = ?`;
  values.push(noteId);
  if ("updated_at" in fields) {
    query += " AND (updated_at IS NULL OR updated_at <= ?)";
    values.push(columnValue(fields, "updated_at"));
  }
  await db.write(query, values);
  if (columns.includes("title") || columns.includes("content")) await indexNotes(db, [noteId]);
}

/** Removes the strokes and ops of the named notes. */
export async function deleteNoteInk(db: SqlDatabase, ids: readonly string[]): Promise<void> {
  for (const list of chunks(ids, IDS_PER_LIST)) {
    await db.write(
      `DELETE FROM ops WHERE stroke_id IN (SELECT id FROM strokes WHERE note_id IN (${marks(list.length)}))`,
      list,
    );
    await db.write(`DELETE FROM strokes WHERE note_id IN (${marks(list.length)})`, list);
  }
}

/** Removes notes with their ink. */
export async function removeNotes(db: SqlDatabase, ids: readonly string[]): Promise<void> {
  await deleteNoteInk(db, ids);
  for (const list of chunks(ids, IDS_PER_LIST)) {
    await db.write(`DELETE FROM notes WHERE id IN (${marks(list.length)})`, list);
  }
}

export interface DeletedNotes {
  /** Removed with their ink. */
  deleted: string[];
  /** Pending: only their ink went; the row and its text wait to recreate the note. */
  inkOnly: string[];
}

/** Notes removed on the service. */
export async function deleteNotes(db: SqlDatabase, ids: readonly string[]): Promise<DeletedNotes> {
  const pending = await pendingNotes(db, ids, null);
  const unique = [...new Set(ids)];
  const inkOnly = unique.filter((id) => pending.has(id));
  const deleted = unique.filter((id) => !pending.has(id));
  await deleteNoteInk(db, inkOnly);
  await removeNotes(db, deleted);
  return { deleted, inkOnly };
}
