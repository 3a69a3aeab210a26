// Notes as lists read them: the stored columns without the store's own flags, with the folder
// of the last queued move of each note shown in place of the stored one.

import type { SqlDatabase } from "../sql/client.ts";
import { parseJson } from "./ink-records.ts";

export interface StoredNote {
  id: string;
  space_id: string;
  title: string | null;
  content: string | null;
  page_count: number | null;
  created_at: string | null;
  updated_at: string | null;
  revision: number | null;
  folder_id: string | null;
}

/** The columns lists answer, qualified by the alias `n`. */
export const NOTE_COLUMNS =
  "n.id, n.space_id, n.title, n.content, n.page_count, n.created_at, n.updated_at, n.revision, n.folder_id";

/** The pending-move overlay: each note shows the folder of its last queued `note:move`. */
export async function applyPendingMoves(
  db: SqlDatabase,
  notes: StoredNote[],
): Promise<StoredNote[]> {
  if (notes.length === 0) return notes;
  const moves = await db.select<{ note_id: string; body: string }>(
    "SELECT note_id, body FROM outbox WHERE kind = 'note:move' ORDER BY seq",
  );
  const folders = new Map<string, string | null>();
  for (const move of moves) {
    const body = parseJson(move.body) as { folder_id?: unknown } | null;
    const folder = body?.folder_id;
    folders.set(move.note_id, typeof folder === "string" ? folder : null);
  }
  for (const note of notes) {
    if (folders.has(note.id)) note.folder_id = folders.get(note.id) ?? null;
  }
  return notes;
}
