// What the Notes tab lists: its saved view, the open folder's subfolders and notes in their
// order, the path down to the open folder, and where a drag may drop.

import type { ServiceRecord } from "../../../data/api/client.ts";
import { noteEntry, type NotesChange } from "../../../data/notes/note-ops.ts";
import type { IndexProgress } from "../../../data/store/local-copy.ts";
import type { StoredNote } from "../../../data/store/notes.ts";

export type NotesView = "grid" | "list";

/** The `notes` entry of the Space's tab configs. */
export interface NotesConfig {
  view: NotesView;
  /** The open folder; null at the top level. */
  folder: string | null;
}

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
}

/** Reads the stored config; anything other than what it may hold reads as the default. */
export function readNotesConfig(stored: unknown): NotesConfig {
  const config = typeof stored === "object" && stored !== null ? (stored as ServiceRecord) : {};
  return {
    view: config.view === "list" ? "list" : "grid",
    folder: typeof config.folder === "string" ? config.folder : null,
  };
}

/** The Space's folders as the tab shows them; records without an id or a name are left out. */
export function readFolders(records: readonly ServiceRecord[]): Folder[] {
  return records.flatMap((record) =>
    typeof record.id === "string" && typeof record.name === "string"
      ? [
          {
            id: record.id,
            name: record.name,
            parentId: typeof record.parent_id === "string" ? record.parent_id : null,
          },
        ]
      : [],
  );
}

const names = new Intl.Collator("en-US", { numeric: true, sensitivity: "base" });

/** The folder's subfolders by name, numbers by value and case ignored ("2" before "10"). */
export function childFolders(folders: readonly Folder[], parentId: string | null): Folder[] {
  return folders
    .filter((folder) => folder.parentId === parentId)
    .sort((a, b) => names.compare(a.name, b.name) || a.id.localeCompare(b.id));
}

/** A note's last change in milliseconds; a time without a zone is UTC; none is the newest. */
export function changedAt(note: Pick<StoredNote, "updated_at">): number {
  const at = note.updated_at;
  if (!at) return Infinity;
  const zoned = /(?:Z|[+-]\d\d:?\d\d)$/i.test(at) ? at : `${at}Z`;
  const time = Date.parse(zoned);
  return Number.isNaN(time) ? -Infinity : time;
}

/** Newest first. */
export function byChange<T extends Pick<StoredNote, "updated_at">>(notes: readonly T[]): T[] {
  return [...notes].sort((a, b) => changedAt(b) - changedAt(a));
}

/** The notes in the folder, newest first. */
export function notesIn(notes: readonly StoredNote[], folderId: string | null): StoredNote[] {
  return byChange(notes.filter((note) => (note.folder_id ?? null) === folderId));
}

/** The folders from the top level down to `folderId`; empty at the top level. */
export function folderPath(folders: readonly Folder[], folderId: string | null): Folder[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const path: Folder[] = [];
  for (let at = folderId; at !== null;) {
    const folder = byId.get(at);
    // A loop in the parents (a move that crossed another) ends the path.
    if (!folder || path.includes(folder)) break;
    path.unshift(folder);
    at = folder.parentId;
  }
  return path;
}

/**
 * The folder to show when the open one may have gone: itself while it exists, else its
 * nearest ancestor that still does (known from the folders shown before), else the top level.
 */
export function shownFolder(
  open: string | null,
  folders: readonly Folder[],
  before: readonly Folder[],
): string | null {
  const present = new Set(folders.map((folder) => folder.id));
  const parents = new Map(before.map((folder) => [folder.id, folder.parentId]));
  const seen = new Set<string>();
  for (let at = open; at !== null; at = parents.get(at) ?? null) {
    if (present.has(at)) return at;
    if (seen.has(at)) break;
    seen.add(at);
  }
  return null;
}

/** What is being dragged. */
export type Dragged =
  { kind: "note" | "doc"; id: string; folderId: string | null } | { kind: "folder"; id: string };

/**
 * Whether the target folder (null: the top level) takes the drop: a note or file from another
 * folder; a folder that is neither the target, nor one of its ancestors, nor already its parent.
 */
export function acceptsDrop(
  dragged: Dragged,
  target: string | null,
  folders: readonly Folder[],
): boolean {
  if (dragged.kind !== "folder") return dragged.folderId !== target;
  const folder = folders.find((held) => held.id === dragged.id);
  if (!folder || folder.parentId === target) return false;
  return !folderPath(folders, target).some((above) => above.id === dragged.id);
}

/** The text shown when a search finds nothing. */
export function noMatchText(search: string): string {
  return `Nothing matches "${search}"`;
}

/**
 * The notice over a search that answered from an index still being built: how far it has come,
 * once the first batch has told.
 */
export function partialSearchText(progress: IndexProgress | null): string {
  const done = progress
    ? ` (${progress.indexed.toLocaleString("en-US")} of ${progress.total.toLocaleString("en-US")})`
    : "";
  return `Still indexing notes${done}. Some matches may be missing until it finishes.`;
}

/** A note with the fields a change carries. */
function changedNote(note: StoredNote, fields: Record<string, unknown>): StoredNote {
  const changed = noteEntry({ ...note, ...fields });
  return changed ?? note;
}

/** The list after a change told by NoteOps; null when it must be read again. */
export function applyNotesChange(
  notes: readonly StoredNote[],
  change: NotesChange,
): StoredNote[] | null {
  switch (change.event) {
    case "created": {
      const note = noteEntry(change.note);
      if (!note) return null;
      return [note, ...notes.filter((held) => held.id !== note.id)];
    }
    case "updated":
      if (!notes.some((held) => held.id === change.id)) return null;
      return notes.map((held) => (held.id === change.id ? changedNote(held, change.fields) : held));
    case "deleted":
      return notes.filter((held) => held.id !== change.id);
    case "resync":
      return null;
  }
}
