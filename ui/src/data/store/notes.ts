// Notes as lists read them: the stored columns without the store's own flags, with the folder
// of the last queued move of each note shown in place of the stored one.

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

/**
 * A note as a search answers it: what a result shows, without the note's HTML. A miniature
 * reads the beginning of the HTML apart, for the results shown; the whole note when it opens.
 * `preview` is there when the answer came with whole notes (the service's search).
 */
export type NoteHit = Pick<
  StoredNote,
  "id" | "title" | "folder_id" | "created_at" | "updated_at"
> & {
  preview?: string;
};

/** How much of a note's HTML a miniature reads: more than a card shows of the first page. */
export const PREVIEW_CHARS = 6000;

/** The beginning of a note's HTML that a miniature is drawn from. */
export function previewOf(html: string | null): string {
  return (html ?? "").slice(0, PREVIEW_CHARS);
}

/** The hit of a note held whole (the service's answer, a list read). */
export function noteHit(note: StoredNote): NoteHit {
  const { id, title, folder_id, created_at, updated_at } = note;
  return { id, title, folder_id, created_at, updated_at, preview: previewOf(note.content) };
}

/**
 * The pending-move overlay, joined as `m`: for each note with a queued `note:move`, the folder
 * of the last one. Lists select `n` (notes) with it and answer NOTE_COLUMNS.
 */
export const PENDING_MOVES =
  "LEFT JOIN (SELECT note_id, max(seq)," +
  " CASE WHEN json_valid(body) THEN json_extract(body, '$.folder_id') END AS folder_id" +
  " FROM outbox WHERE kind = 'note:move' GROUP BY note_id) m ON m.note_id = n.id";

const MOVED_FOLDER =
  "CASE WHEN m.note_id IS NULL THEN n.folder_id ELSE m.folder_id END AS folder_id";

/** The columns lists answer: the stored ones without the store's flags, moves applied. */
export const NOTE_COLUMNS =
  "n.id, n.space_id, n.title, n.content, n.page_count, n.created_at, n.updated_at, n.revision," +
  ` ${MOVED_FOLDER}`;

/** The columns of a NoteHit read from the store, moves applied. */
export const HIT_COLUMNS = `n.id, n.title, n.created_at, n.updated_at, ${MOVED_FOLDER}`;
