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
 * A note as a search answers it: everything a result shows without the note's HTML, of which
 * only the beginning comes along, for the miniature. The whole note is read when it opens.
 */
export type NoteHit = Omit<StoredNote, "content"> & { preview: string };

/** How much of a note's HTML a hit carries: more than a first page shows, however styled. */
export const PREVIEW_CHARS = 6000;

/** The beginning of a note's HTML that a hit carries. */
export function previewOf(html: string | null): string {
  return (html ?? "").slice(0, PREVIEW_CHARS);
}

/** The hit of a note held whole (the service's answer, a list read). */
export function noteHit({ content, ...rest }: StoredNote): NoteHit {
  return { ...rest, preview: previewOf(content) };
}

/**
 * The pending-move overlay, joined as `m`: for each note with a queued `note:move`, the folder
 * of the last one. Lists select `n` (notes) with it and answer NOTE_COLUMNS.
 */
export const PENDING_MOVES =
  "LEFT JOIN (SELECT note_id, max(seq)," +
  " CASE WHEN json_valid(body) THEN json_extract(body, '$.folder_id') END AS folder_id" +
  " FROM outbox WHERE kind = 'note:move' GROUP BY note_id) m ON m.note_id = n.id";

const LISTED_COLUMNS =
  "n.id, n.space_id, n.title, n.page_count, n.created_at, n.updated_at, n.revision," +
  " CASE WHEN m.note_id IS NULL THEN n.folder_id ELSE m.folder_id END AS folder_id";

/** The columns lists answer: the stored ones without the store's flags, moves applied. */
export const NOTE_COLUMNS = `${LISTED_COLUMNS}, n.content`;

/** The columns of a NoteHit. */
export const HIT_COLUMNS = `${LISTED_COLUMNS}, substr(coalesce(n.content, ''), 1, ${PREVIEW_CHARS}) AS preview`;
