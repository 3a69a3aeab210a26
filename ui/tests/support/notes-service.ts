// A small in-memory stand-in for the service's note endpoints and change feed, for the
// outbox's and the note operations' unit tests: lists with a plain-text search, revisions, the
// 422 on an outdated base, tombstones, paging, and a switch that makes every call fail as if
// the service could not be reached.

import type { ApiClient, ServiceRecord } from "../../src/data/api/client.ts";
import { ApiError } from "../../src/data/api/errors.ts";

export interface FakeNote {
  id: string;
  space_id: string;
  folder_id: string | null;
  title: string;
  content: string;
  page_count: number;
  inked: boolean;
  revision: number;
  created_at: string;
  updated_at: string;
}

export class NotesService {
  readonly notes = new Map<string, FakeNote>();
  /** Every call, as "METHOD path". */
  readonly calls: string[] = [];
  readonly bodies: ServiceRecord[] = [];
  down = false;
  /** Calls starting with one of these ("PATCH", "POST /notes") fail as unreachable. */
  failing: string[] = [];
  /** Answers the next change-feed calls with these statuses. */
  feedFailures: number[] = [];
  pageSize = 500;
  #log: { seq: number; note?: string; deleted?: { id: string; space_id: string } }[] = [];
  #seq = 0;
  #clock = Date.parse("2030-01-01T00:00:00Z");

  #at(): string {
    return new Date(this.#clock++).toISOString();
  }

  #enter(call: string, body?: ServiceRecord) {
    this.calls.push(call);
    if (body) this.bodies.push(body);
    if (this.down || this.failing.some((prefix) => call.startsWith(prefix))) {
      throw new TypeError("fetch failed");
    }
  }

  #changed(note: FakeNote) {
    this.#log.push({ seq: ++this.#seq, note: note.id });
  }

  /** A note made elsewhere (another device). */
  put(fields: Partial<FakeNote> & { id: string; space_id: string }): FakeNote {
    const at = this.#at();
    const note: FakeNote = {
      folder_id: null,
      title: "",
      content: "",
      page_count: 2,
      inked: false,
      revision: 1,
      created_at: at,
      updated_at: at,
      ...fields,
    };
    this.notes.set(note.id, note);
    this.#changed(note);
    return note;
  }

  /** A text edit made elsewhere. */
  edit(id: string, content: string): FakeNote {
    const note = this.notes.get(id) as FakeNote;
    Object.assign(note, { content, revision: note.revision + 1, updated_at: this.#at() });
    this.#changed(note);
    return note;
  }

  api(): ApiClient {
    const service = {
      listNotes: async (spaceId: string, search?: string) => {
        this.#enter(`GET /notes?space_id=${spaceId}${search ? `&search=${search}` : ""}`);
        const words = (search ?? "").toLowerCase();
        return [...this.notes.values()]
          .filter((note) => note.space_id === spaceId)
          .filter((note) => `${note.title} ${note.content}`.toLowerCase().includes(words))
          .map((note) => ({ ...note }));
      },
      getNote: async (id: string) => {
        this.#enter(`GET /notes/${id}`);
        const note = this.notes.get(id);
        if (!note) throw new ApiError("Not found", { status: 404 });
        return { ...note };
      },
      createNote: async (body: ServiceRecord) => {
        this.#enter("POST /notes", body);
        const id = String(body.id);
        const existing = this.notes.get(id);
        if (existing) return { ...existing };
        return {
          ...this.put({ ...(body as Partial<FakeNote>), id, space_id: String(body.space_id) }),
        };
      },
      updateNote: async (id: string, body: ServiceRecord) => {
        this.#enter(`PATCH /notes/${id}`, body);
        const note = this.notes.get(id);
        if (!note) throw new ApiError("Not found", { status: 404 });
        const text =
          (typeof body.title === "string" && body.title !== note.title) ||
          (typeof body.content === "string" && body.content !== note.content);
        if (text && typeof body.base_revision === "number" && body.base_revision < note.revision) {
          throw new ApiError("This note changed", { status: 422 });
        }
        if (text) {
          if (typeof body.title === "string") note.title = body.title;
          if (typeof body.content === "string") note.content = body.content;
          note.revision += 1;
          note.updated_at = this.#at();
        }
        if ("folder_id" in body) note.folder_id = (body.folder_id as string | null) ?? null;
        if (body.inked === true) note.inked = true;
        if (typeof body.page_count === "number") note.page_count = body.page_count;
        this.#changed(note);
        return { ...note };
      },
      deleteNote: async (id: string) => {
        this.#enter(`DELETE /notes/${id}`);
        const note = this.notes.get(id);
        if (!note) throw new ApiError("Not found", { status: 404 });
        this.notes.delete(id);
        this.#log.push({ seq: ++this.#seq, deleted: { id, space_id: note.space_id } });
        return null;
      },
      getChanges: async (since: string) => {
        this.#enter(`GET /sync/changes?since=${since}`);
        const failure = this.feedFailures.shift();
        if (failure) throw new ApiError("Gone", { status: failure });
        const after = this.#log.filter((entry) => entry.seq > Number(since));
        const page = after.slice(0, this.pageSize);
        const last = page.at(-1)?.seq ?? Number(since);
        const notes = new Map<string, FakeNote>();
        const deleted: { id: string; space_id: string }[] = [];
        for (const entry of page) {
          const note = entry.note ? this.notes.get(entry.note) : undefined;
          if (note) notes.set(note.id, { ...note });
          if (entry.deleted) deleted.push(entry.deleted);
        }
        return {
          cursor: last,
          more: after.length > page.length,
          spaces: [],
          notes: [...notes.values()],
          deleted_notes: deleted,
        };
      },
    };
    return service as unknown as ApiClient;
  }
}
