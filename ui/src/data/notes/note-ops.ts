// The web UI's notes: reads from the local copy (or the service, through the offline read
// cache, while the copy cannot answer), changes queued on the copy (or sent to the service
// directly when it refuses), and the listeners that views register per Space to hear that the
// notes they show changed: here, on the copy, or on another device.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { statusOf } from "../api/errors.ts";
import type { LiveEvents, NoteListChange } from "../live/events.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import type { IndexListener, LocalCopy, NoteSearch, Warn } from "../store/local-copy.ts";
import { noteHit, type NoteHit, type StoredNote } from "../store/notes.ts";
import { cachedReader, type CachedRead } from "../store/read-cache.ts";
import type { Timers } from "../sync/outbox.ts";
import "./note-changes.ts";
import type { NoteQueue, TextFields } from "./note-queue.ts";
import { saveNoteText } from "./save-note-text.ts";

/** The service calls of the changes and of the reads while the copy cannot answer. */
export type NoteDirect = Pick<
  ApiClient,
  "listNotes" | "getNote" | "createNote" | "updateNote" | "deleteNote"
>;

/** What a view of a Space's notes hears: a change to apply, or `resync` to read them again. */
export type NotesChange = NoteListChange | { event: "resync"; spaceId: string };

export type NotesListener = (change: NotesChange) => void;

export interface NoteOpsOptions {
  api: NoteDirect;
  /** The page's local copy and its note queue; null on a page without a copy. */
  copy: LocalCopy | null;
  queue: NoteQueue | null;
  /** Note changes made on other pages, and reconnections after which lists read again. */
  live: Pick<LiveEvents, "watchNotes" | "reconnected">;
  now?: () => number;
  newId?: () => string;
  timers?: Timers;
  warn?: Warn;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function integer(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : null;
}

/** A note of the service as lists show it; null for a record without an id or a Space. */
export function noteEntry(record: ServiceRecord): StoredNote | null {
  const id = text(record.id);
  const space = text(record.space_id);
  if (!id || !space) return null;
  return {
    id,
    space_id: space,
    title: text(record.title),
    content: text(record.content),
    page_count: integer(record.page_count),
    created_at: text(record.created_at),
    updated_at: text(record.updated_at),
    revision: integer(record.revision),
    folder_id: text(record.folder_id),
  };
}

function entries(records: readonly ServiceRecord[]): StoredNote[] {
  return records.map(noteEntry).filter((note): note is StoredNote => note !== null);
}

export class NoteOps {
  readonly #api: NoteDirect;
  readonly #copy: LocalCopy | null;
  readonly #queue: NoteQueue | null;
  readonly #live: NoteOpsOptions["live"];
  readonly #now: () => number;
  readonly #newId: () => string;
  readonly #timers: Timers | undefined;
  readonly #warn: Warn;
  readonly #read: CachedRead;
  readonly #listeners = new Map<string, Set<NotesListener>>();
  /** Text typed in an editor and not saved yet: lists show it in place of the stored text. */
  readonly #drafts = new Map<string, TextFields>();
  readonly #stop: (() => void)[] = [];

  constructor(options: NoteOpsOptions) {
    this.#api = options.api;
    this.#copy = options.copy;
    this.#queue = options.queue;
    this.#live = options.live;
    this.#now = options.now ?? Date.now;
    this.#newId = options.newId ?? (() => crypto.randomUUID());
    this.#timers = options.timers;
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
    this.#read = cachedReader(options.copy);
    if (options.copy) this.#stop.push(options.copy.onChange((change) => this.#announced(change)));
    this.#stop.push(options.live.reconnected.subscribe(() => this.#resyncAll()));
  }

  /** Stops listening to the copy and the live events. */
  dispose(): void {
    for (const stop of this.#stop.splice(0)) stop();
  }

  #at(): string {
    return new Date(this.#now()).toISOString();
  }

  // Reads

  /** The Space's notes, newest first as the copy keeps them, with unsaved text shown. */
  async notes(spaceId: string): Promise<StoredNote[]> {
    const stored = (await this.#queue?.notes(spaceId)) ?? null;
    const notes =
      stored ?? entries(await this.#read(`notes:${spaceId}`, () => this.#api.listNotes(spaceId)));
    return notes.map((note) => this.#drafted(note));
  }

  /** One note; null when it does not exist (any more). */
  async note(noteId: string): Promise<StoredNote | null> {
    const stored = (await this.#queue?.note(noteId)) ?? null;
    if (stored) return this.#drafted(stored);
    try {
      const record = await this.#read(`note:${noteId}`, () => this.#api.getNote(noteId));
      const note = noteEntry(record);
      return note && this.#drafted(note);
    } catch (error) {
      if (statusOf(error) === 404) return null;
      throw error;
    }
  }

  /**
   * The Space's notes that the search finds, best first; `partial` while the copy's index
   * still lacks some notes (the service's search always covers them all).
   */
  async search(spaceId: string, query: string): Promise<NoteSearch> {
    const found = (await this.#copy?.searchNotes(spaceId, query)) ?? null;
    if (found)
      return { notes: found.notes.map((hit) => this.#draftedHit(hit)), partial: found.partial };
    const notes = entries(await this.#api.listNotes(spaceId, query));
    return { notes: notes.map((note) => noteHit(this.#drafted(note))), partial: false };
  }

  #drafted(note: StoredNote): StoredNote {
    const draft = this.#drafts.get(note.id);
    return draft ? { ...note, ...draft } : note;
  }

  #draftedHit(hit: NoteHit): NoteHit {
    const title = this.#drafts.get(hit.id)?.title;
    return title === undefined ? hit : { ...hit, title };
  }

  // Listeners

  /** Told how far the copy's background indexing has come; never told on a page without one. */
  onIndexProgress(listener: IndexListener): () => void {
    return this.#copy?.onIndexProgress(listener) ?? (() => {});
  }

  /** Told when the Space's notes changed. */
  onNotes(spaceId: string, listener: NotesListener): () => void {
    let set = this.#listeners.get(spaceId);
    if (!set) this.#listeners.set(spaceId, (set = new Set()));
    set.add(listener);
    const unwatch = this.#live.watchNotes(spaceId, listener);
    return () => {
      unwatch();
      set.delete(listener);
      if (set.size === 0 && this.#listeners.get(spaceId) === set) this.#listeners.delete(spaceId);
    };
  }

  #tell(change: NotesChange): void {
    for (const listener of [...(this.#listeners.get(change.spaceId) ?? [])]) {
      try {
        listener(change);
      } catch (error) {
        this.#warn("Note listener failed:", error);
      }
    }
  }

  #resyncAll(): void {
    for (const spaceId of [...this.#listeners.keys()]) this.#tell({ event: "resync", spaceId });
  }

  #announced(change: ChangeSet): void {
    if (change.filled || change.wiped) {
      this.#resyncAll();
      return;
    }
    // Until the copy is filled, views read from the service and the copy has nothing to say.
    if (!this.#copy?.isFilled) return;
    for (const spaceId of changed(change, "spaces")) this.#tell({ event: "resync", spaceId });
    // A removal names no Space: every view drops the note if it shows it.
    for (const id of changed(change, "deleted")) {
      for (const spaceId of [...this.#listeners.keys()]) {
        this.#tell({ event: "deleted", spaceId, id });
      }
    }
  }

  // Changes

  /** A new empty note in the folder, as the Space now shows it. */
  async create(spaceId: string, folderId: string | null): Promise<StoredNote> {
    const fields = { id: this.#newId(), space_id: spaceId, folder_id: folderId };
    let note = (await this.#queue?.createNote({ ...fields, title: "", content: "" })) ?? null;
    if (!note) {
      const created = await this.#api.createNote({ ...fields, title: "", content: "" });
      await this.#queue?.saveNotes([created]);
      note = noteEntry(created) ?? this.#blank(fields);
    }
    this.#tell({ event: "created", spaceId, note: { ...note } });
    return note;
  }

  /** A created note as it was asked for, when the service's answer is not a note. */
  #blank(fields: { id: string; space_id: string; folder_id: string | null }): StoredNote {
    const at = this.#at();
    const times = { created_at: at, updated_at: at };
    return { ...fields, ...times, title: "", content: "", page_count: 2, revision: null };
  }

  /**
   * Text typed in an editor, before it is saved: the Space's lists and tab labels show it at
   * once.
   */
  edited(spaceId: string, noteId: string, fields: TextFields): void {
    this.#drafts.set(noteId, { ...this.#drafts.get(noteId), ...fields });
    this.#tell({ event: "updated", spaceId, id: noteId, fields: { ...fields } });
  }

  /**
   * Saves typed text: queued when the note's earlier changes wait in the outbox or the service
   * cannot be reached (null), else the service's note, kept in the copy.
   */
  async saveText(noteId: string, fields: TextFields): Promise<ServiceRecord | null> {
    const saved = await saveNoteText(this.#api, this.#queue, noteId, fields, this.#timers);
    if (saved) await this.#queue?.saveNotes([saved]);
    this.#saved(noteId, fields);
    return saved;
  }

  /**
   * Text of the note that another device saved, taken by an open view: the copy and the Space's
   * lists follow it.
   */
  async arrived(
    spaceId: string,
    noteId: string,
    fields: TextFields & { updated_at?: string; revision?: number },
  ): Promise<void> {
    const draft = this.#drafts.get(noteId);
    if (draft) {
      const left = { ...draft };
      if (fields.title !== undefined) delete left.title;
      if (fields.content !== undefined) delete left.content;
      if (Object.keys(left).length === 0) this.#drafts.delete(noteId);
      else this.#drafts.set(noteId, left);
    }
    this.#tell({ event: "updated", spaceId, id: noteId, fields: { ...fields } });
    await this.#queue?.patchNote(noteId, { ...fields });
  }

  // Conflicts: text sent from here that the service refused, waiting to be merged.

  /** The note's conflict in the copy; null when it has none (or there is no copy). */
  async conflict(noteId: string): ReturnType<NoteQueue["conflict"]> {
    return (await this.#queue?.conflict(noteId)) ?? null;
  }

  conflicted(noteId: string): boolean {
    return this.#queue?.conflicted(noteId) ?? false;
  }

  /** Told when the copy records or ends a conflict of the note. */
  onConflict(noteId: string, listener: () => void): () => void {
    return (
      this.#copy?.onChange((change) => {
        if (changed(change, "conflicts").has(noteId)) listener();
      }) ?? (() => {})
    );
  }

  /** The note as the service has it now. */
  serviceNote(noteId: string): Promise<ServiceRecord> {
    return this.#api.getNote(noteId);
  }

  /** Ends the conflict with the given text, sent on the base of `theirs` when given. */
  async resolveConflict(noteId: string, fields: TextFields, theirs?: ServiceRecord) {
    return (await this.#queue?.resolveConflict(noteId, { ...fields }, theirs)) ?? false;
  }

  /** Drops the draft fields that a save carried, unless typing changed them since. */
  #saved(noteId: string, fields: TextFields): void {
    const draft = this.#drafts.get(noteId);
    if (!draft) return;
    const left: TextFields = { ...draft };
    if (fields.title !== undefined && left.title === fields.title) delete left.title;
    if (fields.content !== undefined && left.content === fields.content) delete left.content;
    if (Object.keys(left).length === 0) this.#drafts.delete(noteId);
    else this.#drafts.set(noteId, left);
  }

  /** Whether the note's text waits in this device's copy and has not reached the service. */
  keptHere(noteId: string): boolean {
    return this.#queue?.holds(noteId) ?? false;
  }

  /** Queues text in the copy, as before quitting; false when the copy does not take it. */
  async keep(noteId: string, fields: TextFields): Promise<boolean> {
    return (await this.#queue?.queueText(noteId, { ...fields })) ?? false;
  }

  /**
   * The page is being hidden or unloaded: the text joins what of the note waits in the copy
   * (or the copy while the service cannot be reached), else goes in a request that outlives
   * the page.
   */
  async saveLeaving(noteId: string, fields: TextFields): Promise<void> {
    if (await this.#queue?.queueText(noteId, { ...fields }, { ifBehind: true })) return;
    await this.#api.updateNote(noteId, { ...fields }, { keepalive: true });
  }

  /** Saves a grown `page_count` with the service; the editor goes back when it fails. */
  async savePageCount(noteId: string, count: number): Promise<void> {
    await this.#api.updateNote(noteId, { page_count: count });
    // The service keeps the note's time for a count: the answer would not count as newer.
    await this.#queue?.patchNote(noteId, { page_count: count });
  }

  async delete(spaceId: string, noteId: string): Promise<void> {
    if (!(await this.#queue?.deleteNote(noteId))) {
      try {
        await this.#api.deleteNote(noteId);
      } catch (error) {
        // Gone already is what was asked for.
        if (statusOf(error) !== 404) throw error;
      }
      await this.#queue?.deleteNotes([noteId]);
    }
    this.#drafts.delete(noteId);
    this.#tell({ event: "deleted", spaceId, id: noteId });
  }

  async move(spaceId: string, noteId: string, folderId: string | null): Promise<void> {
    if (!(await this.#queue?.moveNote(noteId, folderId))) {
      const moved = await this.#api.updateNote(noteId, { folder_id: folderId, at: this.#at() });
      await this.#queue?.saveNotes([moved]);
    }
    this.#tell({ event: "updated", spaceId, id: noteId, fields: { folder_id: folderId } });
  }
}
