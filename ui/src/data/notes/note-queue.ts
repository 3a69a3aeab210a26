// The note queue: note changes queued in the account's outbox (merged into what already waits
// for the same note), conflicts, how each note row is sent and settled, and the notes of the
// change feed. Everything runs on the store chain of LocalCopy.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { ApiError, statusOf } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { NOTE_COLUMNS, PENDING_MOVES, type StoredNote } from "../store/notes.ts";
import { indexNotes } from "../store/search.ts";
import type { ChangeMap } from "../store/change-set.ts";
import type { AccountSync, SyncKind } from "../sync/account-sync.ts";
import type { Body, KindHandler } from "../sync/outbox.ts";
import "./note-changes.ts";
import { noteFeed } from "./note-feed.ts";
import { deleteNotes, patchNote, removeNotes, saveNotes, type NoteRecord } from "./note-rows.ts";

export type NoteApi = Pick<ApiClient, "createNote" | "updateNote" | "deleteNote">;

export interface NoteQueueOptions {
  copy: LocalCopy;
  api: NoteApi;
  /** The account sync that sends the rows and pulls the feed. */
  sync: Pick<AccountSync, "outbox" | "feed">;
  /** The clock of `at` values, in milliseconds. */
  now?: () => number;
}

export interface TextFields {
  title?: string;
  content?: string;
}

type TextBase = { revision: number | null; title: string | null; content: string | null };

interface QueuedRow {
  seq: number;
  kind: string;
  body: string;
}

function textFields(fields: Record<string, unknown>): TextFields | null {
  const picked: TextFields = {};
  if (typeof fields.title === "string") picked.title = fields.title;
  if (typeof fields.content === "string") picked.content = fields.content;
  return "title" in picked || "content" in picked ? picked : null;
}

function bodyOf(row: QueuedRow): Body {
  const body = parseJson(row.body);
  return typeof body === "object" && body !== null ? (body as Body) : {};
}

function record(answer: unknown): NoteRecord | null {
  return typeof answer === "object" && answer !== null && typeof (answer as Body).id === "string"
    ? (answer as NoteRecord)
    : null;
}

function id(body: Body): string {
  return String(body.id);
}

export class NoteQueue {
  readonly copy: LocalCopy;
  readonly #api: NoteApi;
  readonly #sync: NoteQueueOptions["sync"];
  readonly #now: () => number;

  constructor(options: NoteQueueOptions) {
    this.copy = options.copy;
    this.#api = options.api;
    this.#sync = options.sync;
    this.#now = options.now ?? Date.now;
  }

  /** The note kind for the account sync: its rows and its lists of the change feed. */
  kind(): SyncKind {
    return { rows: this.#noteHandlers(), feed: noteFeed(this.copy) };
  }

  #at(): string {
    return new Date(this.#now()).toISOString();
  }

  #flush(): Promise<void> {
    return this.#sync.outbox.flush();
  }

  holds(noteId: string): boolean {
    return this.copy.holds(noteId);
  }

  conflicted(noteId: string): boolean {
    return this.copy.conflicted(noteId);
  }

  // Reads

  /** The Space's notes, newest first; null while the copy is not filled. */
  notes(spaceId: string): Promise<StoredNote[] | null> {
    return this.copy.run<StoredNote[] | null>(null, async (db) => {
      if (!this.copy.isFilled) return null;
      return db.select<StoredNote & Record<string, unknown>>(
        `SELECT ${NOTE_COLUMNS} FROM notes n ${PENDING_MOVES}` +
          " WHERE n.space_id = ? AND n.deleting = 0" +
          " ORDER BY n.updated_at IS NOT NULL, n.updated_at DESC",
        [spaceId],
      );
    });
  }

  /** One note as lists show it; null when the copy does not hold it or is not filled. */
  note(noteId: string): Promise<StoredNote | null> {
    return this.copy.run<StoredNote | null>(null, async (db) => {
      if (!this.copy.isFilled) return null;
      const rows = await db.select<StoredNote & Record<string, unknown>>(
        `SELECT ${NOTE_COLUMNS} FROM notes n ${PENDING_MOVES} WHERE n.id = ? AND n.deleting = 0`,
        [noteId],
      );
      return rows[0] ?? null;
    });
  }

  conflict(noteId: string): Promise<{ base: TextBase | null; editedAt: string | null } | null> {
    return this.copy.run(null, async (db) => {
      const rows = await db.select<{ base: string | null; edited_at: string | null }>(
        "SELECT base, edited_at FROM conflicts WHERE note_id = ?",
        [noteId],
      );
      const row = rows[0];
      if (!row) return null;
      return { base: (parseJson(row.base) as TextBase | null) ?? null, editedAt: row.edited_at };
    });
  }

  // Queue operations

  async #queued(done: Promise<boolean>, flush = true): Promise<boolean> {
    const queued = await done;
    // Offline, the row is only counted; the retry timer sends it.
    if (queued) void (flush ? this.#flush() : this.#sync.outbox.recount());
    return queued;
  }

  async #noteRows(db: SqlDatabase, noteId: string, kinds: readonly string[]) {
    const rows = await db.select<QueuedRow & Record<string, unknown>>(
      `SELECT seq, kind, body FROM outbox WHERE note_id = ? AND kind IN (${kinds.map(() => "?").join(", ")}) ORDER BY seq`,
      [noteId, ...kinds],
    );
    return rows.filter((row) => row.seq !== this.#sync.outbox.inFlight);
  }

  async #setBody(db: SqlDatabase, seq: number, body: Body): Promise<void> {
    await db.write("UPDATE outbox SET body = ? WHERE seq = ?", [JSON.stringify(body), seq]);
  }

  async #insert(
    db: SqlDatabase,
    kind: string,
    noteId: string,
    body: Body,
    spaceId: string | null = null,
  ) {
    await db.write("INSERT INTO outbox (kind, note_id, space_id, body) VALUES (?, ?, ?, ?)", [
      kind,
      noteId,
      spaceId,
      JSON.stringify(body),
    ]);
  }

  createNote(note: {
    id: string;
    space_id: string;
    folder_id?: string | null;
    title?: string;
    content?: string;
  }): Promise<StoredNote | null> {
    const at = this.#at();
    const stored: StoredNote = {
      page_count: 2,
      folder_id: null,
      created_at: at,
      updated_at: at,
      revision: null,
      title: null,
      content: null,
      ...note,
    };
    const done = this.copy.run<StoredNote | null>(null, async (db) => {
      if (!this.copy.isFilled) return null;
      await this.#insert(db, "note:create", note.id, { ...note });
      await db.write(
        "INSERT INTO notes (id, space_id, title, content, page_count, folder_id, created_at," +
          " updated_at, revision) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [
          stored.id,
          stored.space_id,
          stored.title,
          stored.content,
          stored.page_count,
          stored.folder_id,
          stored.created_at,
          stored.updated_at,
          stored.revision,
        ],
      );
      await indexNotes(db, [stored.id]);
      return stored;
    });
    return done.then((created) => {
      if (created) void this.#flush();
      return created;
    });
  }

  /** Queues a text change; with `ifBehind`, only when something of the note already waits. */
  queueText(
    noteId: string,
    fields: Record<string, unknown>,
    options: { ifBehind?: boolean } = {},
  ): Promise<boolean> {
    const picked = textFields(fields);
    if (!picked) return Promise.resolve(false);
    const done = this.copy.run(false, async (db) => {
      if (!this.copy.isFilled) return false;
      const notes = await db.select<TextBase & Record<string, unknown>>(
        "SELECT revision, title, content FROM notes WHERE id = ?",
        [noteId],
      );
      const note = notes[0];
      if (!note) return false;
      const all = await db.select<{ seq: number; kind: string }>(
        "SELECT seq, kind FROM outbox WHERE note_id = ? AND kind IN ('note:create', 'note:text')",
        [noteId],
      );
      const conflict =
        (await db.select("SELECT 1 FROM conflicts WHERE note_id = ?", [noteId])).length > 0;
      if (options.ifBehind && all.length === 0 && !conflict && !this.#sync.outbox.offline)
        return false;
      const now = this.#at();
      if (conflict) {
        await db.write("UPDATE conflicts SET edited_at = ? WHERE note_id = ?", [now, noteId]);
      } else {
        const last = (await this.#noteRows(db, noteId, ["note:create", "note:text"])).at(-1);
        if (last?.kind === "note:create") {
          await this.#setBody(db, last.seq, { ...bodyOf(last), ...picked });
        } else if (last) {
          const body = bodyOf(last);
          const merged = { ...(body.fields as Body | undefined), ...picked };
          await this.#setBody(db, last.seq, { ...body, fields: merged, at: now });
        } else {
          // While a text or create row of this note is being sent, its answer rebases this row.
          const sending = all.some((row) => row.seq === this.#sync.outbox.inFlight);
          const base = sending
            ? null
            : { revision: note.revision, title: note.title, content: note.content };
          await this.#insert(db, "note:text", noteId, {
            id: noteId,
            base,
            fields: picked,
            at: now,
          });
        }
      }
      const sets = Object.entries(picked).map(([column]) => `${column} = ?`);
      await db.write(`UPDATE notes SET ${sets.join(", ")} WHERE id = ?`, [
        ...Object.values(picked),
        noteId,
      ]);
      await indexNotes(db, [noteId]);
      await this.copy.refreshHeld(db, [noteId]);
      return true;
    });
    return this.#queued(done, !this.#sync.outbox.offline);
  }

  deleteNote(noteId: string): Promise<boolean> {
    const done = this.copy.run(false, async (db) => {
      if (!this.copy.isFilled) return false;
      const inFlight = this.#sync.outbox.inFlight;
      await db.write(
        "DELETE FROM outbox WHERE note_id = ? AND kind = 'note:text' AND seq IS NOT ?",
        [noteId, inFlight],
      );
      await db.write("DELETE FROM conflicts WHERE note_id = ?", [noteId]);
      const creates = await this.#noteRows(db, noteId, ["note:create"]);
      if (creates.length > 0) {
        // The service never saw the note.
        await db.write("DELETE FROM outbox WHERE note_id = ? AND seq IS NOT ?", [noteId, inFlight]);
        await removeNotes(db, [noteId]);
      } else {
        const rows = await db.select<{ space_id: string }>(
          "SELECT space_id FROM notes WHERE id = ?",
          [noteId],
        );
        await this.#insert(db, "note:delete", noteId, {
          id: noteId,
          space_id: rows[0]?.space_id ?? null,
        });
        await db.write("UPDATE notes SET deleting = 1 WHERE id = ?", [noteId]);
      }
      await this.copy.refreshHeld(db, [noteId]);
      return true;
    });
    return this.#queued(done);
  }

  moveNote(noteId: string, folderId: string | null): Promise<boolean> {
    const done = this.copy.run(false, async (db) => {
      if (!this.copy.isFilled) return false;
      const notes = await db.select<{ space_id: string }>(
        "SELECT space_id FROM notes WHERE id = ?",
        [noteId],
      );
      const note = notes[0];
      if (!note) return false;
      const rows = await this.#noteRows(db, noteId, ["note:create", "note:move"]);
      const target = rows.find((row) => row.kind === "note:create") ?? rows.at(-1);
      const at = this.#at();
      if (target?.kind === "note:create") {
        await this.#setBody(db, target.seq, { ...bodyOf(target), folder_id: folderId });
        await db.write("UPDATE notes SET folder_id = ? WHERE id = ?", [folderId, noteId]);
      } else if (target) {
        await this.#setBody(db, target.seq, { ...bodyOf(target), folder_id: folderId, at });
      } else {
        await this.#insert(
          db,
          "note:move",
          noteId,
          { id: noteId, space_id: note.space_id, folder_id: folderId, at },
          note.space_id,
        );
      }
      return true;
    });
    return this.#queued(done);
  }

  inkNote(noteId: string): Promise<boolean> {
    const done = this.copy.run(false, async (db) => {
      if ((await this.#noteRows(db, noteId, ["note:inked"])).length === 0) {
        await this.#insert(db, "note:inked", noteId, { id: noteId });
      }
      return true;
    });
    return this.#queued(done);
  }

  /** Ends a conflict: the given text is queued on the chosen base. */
  resolveConflict(noteId: string, fields: Record<string, unknown>, theirs?: ServiceRecord) {
    const done = this.copy.run(false, async (db) => {
      const rows = await db.select<{ base: string | null; edited_at: string | null }>(
        "SELECT base, edited_at FROM conflicts WHERE note_id = ?",
        [noteId],
      );
      const conflict = rows[0];
      if (!conflict) return false;
      const base = theirs
        ? {
            revision: typeof theirs.revision === "number" ? theirs.revision : null,
            title: typeof theirs.title === "string" ? theirs.title : null,
            content: typeof theirs.content === "string" ? theirs.content : null,
          }
        : (parseJson(conflict.base) ?? null);
      const picked = textFields(fields) ?? {};
      if (Object.keys(picked).length > 0) {
        const sets = Object.keys(picked).map((column) => `${column} = ?`);
        await db.write(`UPDATE notes SET ${sets.join(", ")} WHERE id = ?`, [
          ...Object.values(picked),
          noteId,
        ]);
        await indexNotes(db, [noteId]);
      }
      await this.#insert(db, "note:text", noteId, {
        id: noteId,
        base,
        fields: picked,
        at: conflict.edited_at ?? this.#at(),
      });
      await db.write("DELETE FROM conflicts WHERE note_id = ?", [noteId]);
      await this.copy.refreshHeld(db, [noteId]);
      return true;
    });
    return this.#queued(done);
  }

  // Merges from the service

  saveNotes(notes: readonly ServiceRecord[]): Promise<NoteRecord[]> {
    return this.copy.run<NoteRecord[]>([], async (db) => (await saveNotes(db, notes, null)).taken);
  }

  patchNote(noteId: string, fields: ServiceRecord): Promise<void> {
    return this.copy.run(undefined, (db) => patchNote(db, noteId, fields));
  }

  deleteNotes(ids: readonly string[]): Promise<string[]> {
    return this.copy.run<string[]>([], async (db) => (await deleteNotes(db, ids)).deleted);
  }

  // Sending notes

  /** An accepted create or text: the answer is merged and later queued text rebased on it. */
  async #accepted(db: SqlDatabase, answer: unknown, seq: number): Promise<string | null> {
    const note = record(answer);
    if (!note) return null;
    const { settled } = await saveNotes(db, [note], seq);
    const space = typeof note.space_id === "string" ? note.space_id : null;
    // Nothing else of the note is queued: no row to rebase.
    if (settled.has(note.id)) return space;
    const base = {
      revision: typeof note.revision === "number" ? note.revision : null,
      title: typeof note.title === "string" ? note.title : null,
      content: typeof note.content === "string" ? note.content : null,
    };
    for (const row of await db.select<QueuedRow & Record<string, unknown>>(
      "SELECT seq, kind, body FROM outbox WHERE note_id = ? AND kind = 'note:text' AND seq != ?",
      [note.id, seq],
    )) {
      await this.#setBody(db, row.seq, { ...bodyOf(row), base });
    }
    return space;
  }

  async #sendText(body: Body): Promise<unknown> {
    const fields = { ...(body.fields as Body | undefined) };
    const base = body.base as TextBase | null | undefined;
    if (base && base.revision !== null) fields.base_revision = base.revision;
    try {
      return await this.#api.updateNote(id(body), fields);
    } catch (error) {
      const status = statusOf(error);
      if (status === 409) throw new ApiError("Note is being edited elsewhere");
      if (status !== 404) throw error;
    }
    const rows = await this.copy.run<Body[]>([], (db) =>
      db.select("SELECT space_id, folder_id, title, content FROM notes WHERE id = ?", [id(body)]),
    );
    const note = rows[0];
    if (!note) throw new ApiError("Note not in the copy", { status: 404 });
    return this.#api.createNote({
      id: id(body),
      space_id: note.space_id,
      folder_id: note.folder_id ?? null,
      title: note.title ?? "",
      content: note.content ?? "",
    });
  }

  #noteHandlers(): [string, KindHandler][] {
    const spacesOf = (space: string | null): ChangeMap => ({ spaces: space ? [space] : [] });
    return [
      [
        "note:create",
        {
          keepsToItsNote: true,
          send: (body) => this.#api.createNote(body),
          sent: async (db, _body, answer, row) =>
            spacesOf(await this.#accepted(db, answer, row.seq)),
          refused: async (db, body) => {
            await db.write("DELETE FROM outbox WHERE note_id = ? AND kind = 'note:text'", [
              id(body),
            ]);
            await removeNotes(db, [id(body)]);
            const space = typeof body.space_id === "string" ? body.space_id : null;
            return { deleted: [id(body)], ...spacesOf(space) };
          },
        },
      ],
      [
        "note:text",
        {
          keepsToItsNote: true,
          send: (body) => this.#sendText(body),
          sent: async (db, body, answer, row) => ({
            ...spacesOf(await this.#accepted(db, answer, row.seq)),
            sent: [id(body)],
          }),
          refused: async (db, body, _error, row) => {
            await db.write(
              "INSERT INTO conflicts (note_id, base, edited_at) VALUES (?, ?, ?)" +
                " ON CONFLICT (note_id) DO NOTHING",
              [
                id(body),
                JSON.stringify(body.base ?? null),
                typeof body.at === "string" ? body.at : null,
              ],
            );
            await db.write(
              "DELETE FROM outbox WHERE note_id = ? AND kind = 'note:text' AND seq != ?",
              [id(body), row.seq],
            );
            return { conflicts: [id(body)] };
          },
        },
      ],
      [
        "note:delete",
        {
          before: () => this.#sync.feed.pull(),
          send: async (body) => {
            try {
              return await this.#api.deleteNote(id(body));
            } catch (error) {
              if (statusOf(error) === 404) return null;
              throw error;
            }
          },
          sent: async (db, body) => {
            await removeNotes(db, [id(body)]);
            return {};
          },
          refused: async (db, body) => {
            await db.write("UPDATE notes SET deleting = 0 WHERE id = ?", [id(body)]);
            return spacesOf(typeof body.space_id === "string" ? body.space_id : null);
          },
        },
      ],
      [
        "note:inked",
        {
          keepsToItsNote: true,
          send: async (body) => {
            try {
              return await this.#api.updateNote(id(body), { inked: true });
            } catch (error) {
              if (statusOf(error) === 404) return null;
              throw error;
            }
          },
          sent: async (db, _body, answer, row) => {
            const note = record(answer);
            if (!note) return {};
            const { taken } = await saveNotes(db, [note], row.seq);
            return taken.length > 0
              ? spacesOf(typeof note.space_id === "string" ? note.space_id : null)
              : {};
          },
          refused: async () => ({}),
        },
      ],
      [
        "note:move",
        {
          keepsToItsNote: true,
          send: (body) =>
            this.#api.updateNote(id(body), { folder_id: body.folder_id, at: body.at }),
          sent: async (db, body, answer) => {
            const note = record(answer);
            if (note) {
              await db.write("UPDATE notes SET folder_id = ? WHERE id = ?", [
                typeof note.folder_id === "string" ? note.folder_id : null,
                note.id,
              ]);
            }
            return spacesOf(typeof body.space_id === "string" ? body.space_id : null);
          },
          refused: async (_db, body) =>
            spacesOf(typeof body.space_id === "string" ? body.space_id : null),
        },
      ],
    ];
  }
}
