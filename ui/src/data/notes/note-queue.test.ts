import { afterAll, describe, expect, it, vi } from "vitest";
import { NotesService } from "../../../tests/support/notes-service.ts";
import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import { filledCopy, storeFixture, type OpenedCopy } from "../store/testing.ts";
import { BeforeLeave } from "../sync/leave.ts";
import type { Timers } from "../sync/outbox.ts";
import { saveNoteText } from "./save-note-text.ts";
import { accountSync, unsent } from "../sync/index.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const SPACE = "space-1";

/** Timers that only record: a test fires them by hand. */
function manualTimers() {
  const pending: { ms: number; run: () => void }[] = [];
  const timers: Timers = {
    setTimeout(run, ms) {
      const entry = { ms, run };
      pending.push(entry);
      return entry;
    },
    clearTimeout(handle) {
      const at = pending.indexOf(handle as (typeof pending)[number]);
      if (at >= 0) pending.splice(at, 1);
    },
  };
  return { timers, pending, delays: () => pending.map((entry) => entry.ms) };
}

async function setUp(options: { filled?: boolean; api?: (api: ApiClient) => ApiClient } = {}) {
  const service = new NotesService();
  const opened: OpenedCopy =
    options.filled === false ? await fixture.copy(fixture.name()) : await filledCopy(fixture);
  const clock = manualTimers();
  const api = options.api ? options.api(service.api()) : service.api();
  const { account: sync, notes } = accountSync({
    copy: opened.copy,
    api,
    timers: clock.timers,
    warn: () => {},
  });
  const changes: ChangeSet[] = [];
  opened.copy.onChange((change) => changes.push(change));
  const outbox = () =>
    opened.db.select<{ seq: number; kind: string; note_id: string; body: string }>(
      "SELECT seq, kind, note_id, body FROM outbox ORDER BY seq",
    );
  const note = async (id: string) =>
    (await opened.db.select("SELECT * FROM notes WHERE id = ?", [id]))[0];
  return { service, sync, notes, db: opened.db, copy: opened.copy, clock, changes, outbox, note };
}

/** A copy that already holds the service's note. */
async function withNote(options: Parameters<typeof setUp>[0] = {}) {
  const context = await setUp(options);
  context.service.put({ id: "n1", space_id: SPACE, title: "T", content: "one" });
  await context.sync.catchUp();
  return context;
}

/** Text typed offline ("mine") meets an edit made elsewhere ("theirs"): n1 is in conflict. */
async function conflictOnNote({ service, sync, notes }: Awaited<ReturnType<typeof withNote>>) {
  service.down = true;
  await notes.queueText("n1", { content: "mine" });
  await sync.flush();
  service.down = false;
  service.edit("n1", "theirs");
  await sync.flush();
}

describe("queueing text", () => {
  it("keeps typing offline in one row on the revision before the first keystroke", async () => {
    const { service, sync, notes, outbox, note } = await withNote();
    service.down = true;
    expect(await notes.queueText("n1", { content: "one two" })).toBe(true);
    await sync.flush();
    expect(sync.offline()).toBe(true);
    expect(await notes.queueText("n1", { content: "one two three", other: 1 })).toBe(true);
    const rows = await outbox();
    expect(rows).toHaveLength(1);
    expect(JSON.parse(rows[0]!.body)).toMatchObject({
      base: { revision: 1, title: "T", content: "one" },
      fields: { content: "one two three" },
    });
    expect(notes.holds("n1")).toBe(true);
    expect((await note("n1"))!.content).toBe("one two three");

    service.down = false;
    service.calls.length = 0;
    await sync.flush();
    expect(service.calls).toEqual(["PATCH /notes/n1"]);
    expect(service.bodies.at(-1)).toMatchObject({ content: "one two three", base_revision: 1 });
    expect(await outbox()).toEqual([]);
    expect(notes.holds("n1")).toBe(false);
    expect((await note("n1"))!.revision).toBe(2);
  });

  it.each([
    ["its create", "createNote", 1],
    ["its earlier text", "updateNote", 2],
  ] as const)(
    "typed while %s is sent, waits on the revision the service answers",
    async (_, sendsFirst, answered) => {
      let release: () => void = () => {};
      let reached = false;
      const gate = new Promise<void>((resolve) => (release = resolve));
      const { service, sync, notes, outbox, note } = await setUp({
        api: (api) =>
          ({
            ...api,
            [sendsFirst]: async (...args: [never, never]) => {
              reached = true;
              await gate;
              return api[sendsFirst](...args);
            },
          }) as unknown as ApiClient,
      });
      if (sendsFirst === "createNote") {
        await notes.createNote({ id: "n1", space_id: SPACE, title: "T", content: "one" });
      } else {
        service.put({ id: "n1", space_id: SPACE, title: "T", content: "one" });
        await sync.catchUp();
        await notes.queueText("n1", { content: "one two" });
      }
      const sending = sync.flush();
      await vi.waitFor(() => expect(reached).toBe(true));
      expect(await notes.queueText("n1", { content: "typed meanwhile" })).toBe(true);
      expect(JSON.parse((await outbox()).at(-1)?.body ?? "{}")).toMatchObject({ base: null });

      release();
      await sending;
      await sync.flush();
      expect(service.bodies.at(-1)).toEqual({
        content: "typed meanwhile",
        base_revision: answered,
      });
      expect(await outbox()).toEqual([]);
      expect(notes.holds("n1")).toBe(false);
      expect(await note("n1")).toMatchObject({
        content: "typed meanwhile",
        revision: answered + 1,
      });
    },
  );

  it.each([
    ["no text fields", "n1", { folder_id: "f" }],
    ["an unknown note", "missing", { content: "x" }],
  ])("refuses %s", async (_case, id, fields) => {
    const { notes, outbox } = await withNote();
    expect(await notes.queueText(id, fields)).toBe(false);
    expect(await outbox()).toEqual([]);
  });

  it("with ifBehind queues only behind waiting work, or while offline", async () => {
    const { service, sync, notes } = await withNote();
    expect(await notes.queueText("n1", { content: "x" }, { ifBehind: true })).toBe(false);
    service.down = true;
    await notes.queueText("n1", { content: "x" });
    await sync.flush();
    expect(await notes.queueText("n1", { content: "y" }, { ifBehind: true })).toBe(true);
  });

  it("refuses while the copy is not filled", async () => {
    const { notes } = await setUp({ filled: false });
    expect(await notes.createNote({ id: "n9", space_id: SPACE })).toBeNull();
    expect(await notes.deleteNote("n9")).toBe(false);
    expect(await notes.notes(SPACE)).toBeNull();
  });
});

describe("notes created offline", () => {
  it("created then deleted leaves nothing", async () => {
    const { service, sync, notes, outbox, note } = await setUp();
    service.down = true;
    await notes.createNote({ id: "n2", space_id: SPACE, title: "new" });
    await notes.queueText("n2", { content: "body" });
    expect(await notes.deleteNote("n2")).toBe(true);
    expect(await outbox()).toEqual([]);
    expect(await note("n2")).toBeUndefined();
    service.down = false;
    await sync.flush();
    expect(service.notes.size).toBe(0);
  });

  it("created, typed in and moved is sent as one create with the folder", async () => {
    const { service, sync, notes, note } = await setUp();
    service.down = true;
    await notes.createNote({ id: "n2", space_id: SPACE, title: "new" });
    await sync.flush();
    await notes.queueText("n2", { content: "body" });
    await notes.moveNote("n2", "folder-1");
    expect((await note("n2"))!.folder_id).toBe("folder-1");
    service.down = false;
    service.calls.length = 0;
    await sync.flush();
    expect(service.calls).toEqual(["POST /notes"]);
    expect(service.notes.get("n2")).toMatchObject({ folder_id: "folder-1", content: "body" });
    expect((await note("n2"))!.revision).toBe(1);
  });

  it("a refused create removes the note here", async () => {
    const { sync, notes, note, changes } = await setUp({
      api: (api) =>
        ({
          ...api,
          createNote: async () => {
            throw Object.assign(new Error("Bad note"), { status: 400 });
          },
        }) as unknown as ApiClient,
    });
    await notes.createNote({ id: "n2", space_id: SPACE });
    await sync.flush();
    expect(await note("n2")).toBeUndefined();
    expect(changes.some((change) => changed(change, "deleted").has("n2"))).toBe(true);
  });
});

describe("moves", () => {
  it("shows the queued folder in lists and sends one PATCH for repeated moves", async () => {
    const { service, sync, notes } = await withNote();
    service.down = true;
    await notes.moveNote("n1", "f1");
    await sync.flush();
    await notes.moveNote("n1", "f2");
    expect((await notes.notes(SPACE))?.map((n) => n.folder_id)).toEqual(["f2"]);
    service.down = false;
    service.calls.length = 0;
    await sync.flush();
    expect(service.calls).toEqual(["PATCH /notes/n1"]);
    expect(service.notes.get("n1")!.folder_id).toBe("f2");
  });
});

describe("deleting", () => {
  it("queues the delete behind text being sent", async () => {
    let release: () => void = () => {};
    let reached = false;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { service, sync, notes, outbox, note } = await withNote({
      api: (api) =>
        ({
          ...api,
          updateNote: async (id: string, body: ServiceRecord) => {
            reached = true;
            await gate;
            return api.updateNote(id, body);
          },
        }) as unknown as ApiClient,
    });
    await notes.queueText("n1", { content: "edited" });
    const sending = sync.flush();
    await vi.waitFor(() => expect(reached).toBe(true));
    expect(await notes.deleteNote("n1")).toBe(true);
    expect((await outbox()).map((row) => row.kind)).toEqual(["note:text", "note:delete"]);
    expect(await notes.notes(SPACE)).toEqual([]);
    release();
    await sending;
    await sync.flush();
    expect(await outbox()).toEqual([]);
    expect(await note("n1")).toBeUndefined();
    expect(service.notes.has("n1")).toBe(false);
  });

  it("revives a note deleted here and edited elsewhere before the delete is sent", async () => {
    const { service, sync, notes, outbox } = await withNote();
    service.down = true;
    await notes.deleteNote("n1");
    await sync.flush();
    expect(await notes.notes(SPACE)).toEqual([]);
    service.down = false;
    service.edit("n1", "newer elsewhere");
    await sync.flush();
    expect(await outbox()).toEqual([]);
    expect((await notes.notes(SPACE))?.map((n) => n.content)).toEqual(["newer elsewhere"]);
    expect(service.notes.has("n1")).toBe(true);
  });
});

describe("conflicts", () => {
  it("a refused text becomes a conflict; resolving queues text on the chosen base", async () => {
    const context = await withNote();
    const { service, sync, notes, outbox, changes } = context;
    await conflictOnNote(context);
    expect(notes.conflicted("n1")).toBe(true);
    expect(changes.some((change) => changed(change, "conflicts").has("n1"))).toBe(true);
    const first = await notes.conflict("n1");
    expect(first?.base).toEqual({ revision: 1, title: "T", content: "one" });

    expect(await notes.queueText("n1", { content: "mine, later" })).toBe(true);
    expect(await outbox()).toEqual([]);
    const later = await notes.conflict("n1");
    expect(later!.editedAt! >= first!.editedAt!).toBe(true);

    const theirs = { ...service.notes.get("n1")! } as unknown as ServiceRecord;
    expect(await notes.resolveConflict("n1", { content: "merged" }, theirs)).toBe(true);
    const [row] = await outbox();
    expect(JSON.parse(row?.body ?? "{}")).toMatchObject({
      base: { revision: 2 },
      at: later!.editedAt,
    });
    await sync.flush();
    expect(service.notes.get("n1")!.content).toBe("merged");
    expect(notes.holds("n1")).toBe(false);
  });

  it("a note being edited elsewhere (409) is retried later, not refused", async () => {
    const { sync, notes, outbox } = await withNote({
      api: (api) =>
        ({
          ...api,
          updateNote: async () => {
            throw Object.assign(new Error("Locked"), { status: 409 });
          },
        }) as unknown as ApiClient,
    });
    await notes.queueText("n1", { content: "x" });
    await sync.flush();
    expect(sync.offline()).toBe(true);
    expect(notes.conflicted("n1")).toBe(false);
    expect(await outbox()).toHaveLength(1);
  });

  it("text for a note gone on the service creates it again", async () => {
    const { service, sync, notes } = await withNote();
    service.down = true;
    await notes.queueText("n1", { content: "kept" });
    await sync.flush();
    service.notes.delete("n1");
    service.down = false;
    await sync.flush();
    expect(service.notes.get("n1")).toMatchObject({ content: "kept", title: "T" });
  });
});

describe("the search index", () => {
  // Each write of a note's text is found by the next search, which never indexes by itself
  // (a note left unindexed would make it partial).
  it.each<[string, (context: Awaited<ReturnType<typeof withNote>>) => Promise<unknown>]>([
    [
      "a created note",
      ({ notes }) => notes.createNote({ id: "n2", space_id: SPACE, title: "kiwi" }),
    ],
    ["queued text", ({ notes }) => notes.queueText("n1", { content: "<p>kiwi</p>" })],
    [
      "a note of the change feed",
      async ({ service, sync }) => {
        service.put({ id: "n2", space_id: SPACE, title: "Fruit", content: "kiwi" });
        await sync.catchUp();
      },
    ],
    [
      "a note received live",
      ({ notes }) =>
        notes.saveNotes([{ id: "n2", space_id: SPACE, title: "kiwi", updated_at: "2031-01-01" }]),
    ],
    [
      "a live patch",
      ({ notes }) => notes.patchNote("n1", { title: "kiwi", updated_at: "2031-01-01" }),
    ],
    [
      "a resolved conflict",
      async (context) => {
        await conflictOnNote(context);
        await context.notes.resolveConflict("n1", { content: "kiwi" });
      },
    ],
  ])("takes in %s with the write", async (_, write) => {
    const context = await withNote();
    await write(context);
    const found = await context.copy.searchNotes(SPACE, "kiwi");
    expect(found?.partial).toBe(false);
    expect(found?.notes.length).toBe(1);
    expect(await context.db.select("SELECT id FROM notes WHERE text_stale = 1")).toEqual([]);
  });

  // A renamed or deleted note is found by what it is now, from the write on: the old title and
  // a deleted note's text find nothing.
  type Write = (context: Awaited<ReturnType<typeof withNote>>) => Promise<unknown>;
  const rename: Write = ({ notes }) => notes.queueText("n1", { title: "Plum" });
  it.each<[string, Write, string, string[], string[]]>([
    ["a rename, by its new title", rename, "plum", [], ["n1"]],
    ["a rename, by its old title", rename, "t", ["n1"], []],
    ["a delete made here", ({ notes }) => notes.deleteNote("n1"), "one", ["n1"], []],
    ["a delete made elsewhere", ({ notes }) => notes.deleteNotes(["n1"]), "one", ["n1"], []],
  ])("follows %s", async (_, write, query, before, after) => {
    const context = await withNote();
    const found = async () => {
      const search = await context.copy.searchNotes(SPACE, query);
      expect(search?.partial).toBe(false);
      return search?.notes.map((note) => note.id);
    };
    expect(await found()).toEqual(before);
    await write(context);
    expect(await found()).toEqual(after);
  });
});

describe("the change feed", () => {
  it("fills only on the last page, and only when it carries a Space list", async () => {
    const { service, sync, notes, changes } = await setUp({ filled: false });
    service.pageSize = 1;
    service.put({ id: "a", space_id: SPACE });
    service.put({ id: "b", space_id: SPACE });
    await sync.catchUp();
    expect(changes.map((change) => change.filled)).toEqual([false, true]);
    expect((await notes.notes(SPACE))?.map((n) => n.id).sort()).toEqual(["a", "b"]);
  });

  it.each([
    ["without a Space list on the last page", { more: false }, false],
    ["with a Space list on the last page", { more: false, spaces: [] }, true],
  ])("a page with more never fills; %s", async (_case, last, fills) => {
    const pages: ServiceRecord[] = [
      { cursor: 1, more: true, spaces: [] },
      { cursor: 2, ...last },
    ];
    const filledWhenAsked: boolean[] = [];
    let copyRef: { isFilled: boolean } | null = null;
    const { sync, copy, db } = await setUp({
      filled: false,
      api: (api) =>
        ({
          ...api,
          getChanges: async () => {
            filledWhenAsked.push(copyRef?.isFilled ?? false);
            return pages.shift();
          },
        }) as unknown as ApiClient,
    });
    copyRef = copy;
    await sync.catchUp();
    expect(filledWhenAsked).toEqual([false, false]);
    expect(await copy.filled()).toBe(fills);
    expect(await db.select("SELECT value FROM meta WHERE key = 'cursor'")).toEqual([
      { value: "2" },
    ]);
  });

  it.each([
    ["one 410", [410], true],
    ["two 410s in one pull", [410, 410], false],
  ])("%s: wipes once and keeps queued notes", async (_case, failures, completes) => {
    const { service, sync, notes, changes, note, copy } = await withNote();
    service.failing = ["PATCH"];
    await notes.queueText("n1", { content: "queued" });
    await sync.flush();
    service.put({ id: "n3", space_id: SPACE });
    service.feedFailures = failures;
    changes.length = 0;
    await sync.catchUp();
    expect(changes.filter((change) => change.wiped)).toHaveLength(1);
    expect((await note("n1"))?.content).toBe("queued");
    expect((await note("n3")) !== undefined).toBe(completes);
    expect(await copy.filled()).toBe(completes);
    expect(notes.holds("n1")).toBe(true);
  });
});

describe("Spaces and materials in a change page", () => {
  it("are stored whole, and a removed folder hands what it held to its parent", async () => {
    const page = {
      cursor: 5,
      more: false,
      spaces: [{ id: SPACE, name: "S", updated_at: "2030-01-01T00:00:00.000Z", extra: 1 }],
      notes: [
        { id: "n1", space_id: SPACE, folder_id: "inner", updated_at: "2030-01-01T00:00:00.000Z" },
      ],
      folders: [
        { id: "outer", space_id: SPACE, parent_id: null, name: "O" },
        { id: "inner", space_id: SPACE, parent_id: "outer", name: "I" },
        { id: "child", space_id: SPACE, parent_id: "inner", name: "C" },
      ],
      documents: [
        { id: "d1", space_id: SPACE, folder_id: "inner" },
        { id: "d2", space_id: SPACE, folder_id: null },
      ],
      annotations: [{ id: "a1", document_id: "d2" }],
      deleted_folders: [{ id: "inner", space_id: SPACE, parent_id: "outer" }],
      deleted_documents: [{ id: "d2" }],
    };
    const { sync, db, changes, copy } = await setUp({
      filled: false,
      api: (api) => ({ ...api, getChanges: async () => page }) as unknown as ApiClient,
    });
    await copy.filled(); // opens the store
    await db.execute(
      "INSERT INTO outbox (kind, space_id, body) VALUES ('folder:rename', ?, ?), ('annotation:delete', NULL, ?)",
      [
        SPACE,
        JSON.stringify({ id: "inner", name: "x" }),
        JSON.stringify({ id: "a1", document_id: "d2" }),
      ],
    );
    await sync.catchUp();
    expect(
      JSON.parse((await db.select<{ body: string }>("SELECT body FROM spaces"))[0]!.body),
    ).toEqual({
      id: SPACE,
      name: "S",
      updated_at: "2030-01-01T00:00:00.000Z",
    });
    expect(await db.select("SELECT id, parent_id FROM folders ORDER BY id")).toEqual([
      { id: "child", parent_id: "outer" },
      { id: "outer", parent_id: null },
    ]);
    expect(await db.select("SELECT id, folder_id FROM documents")).toEqual([
      { id: "d1", folder_id: "outer" },
    ]);
    expect(await db.select("SELECT id FROM annotations")).toEqual([]);
    expect(await db.select("SELECT folder_id FROM notes")).toEqual([{ folder_id: "outer" }]);
    expect(await db.select("SELECT kind FROM outbox")).toEqual([]);
    const [change] = changes;
    expect([...changed(change!, "spaceRows"), ...changed(change!, "materials")]).toEqual([
      SPACE,
      SPACE,
    ]);
    expect([...changed(change!, "deletedDocuments")]).toEqual(["d2"]);
    expect(change!.filled).toBe(true);
  });
});

describe("sending", () => {
  it("backs off 2, 4 … 60, 60 s and resets only after the outbox ran empty", async () => {
    const { service, sync, notes, clock } = await withNote();
    service.down = true;
    await notes.queueText("n1", { content: "x" });
    await vi.waitFor(() => expect(clock.pending).toHaveLength(1));
    const seen: number[] = [];
    for (let i = 0; i < 7; i++) {
      seen.push(...clock.delays());
      const [timer] = clock.pending.splice(0);
      timer!.run();
      await vi.waitFor(() => expect(clock.pending).toHaveLength(1));
    }
    expect(seen).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000]);

    // A row goes through while the next still fails: the delay keeps growing.
    await notes.createNote({ id: "n2", space_id: SPACE });
    await vi.waitFor(() => expect(clock.pending).toHaveLength(1));
    clock.pending.splice(0);
    service.down = false;
    service.failing = ["POST"];
    await sync.flush();
    expect(service.notes.get("n1")!.content).toBe("x");
    expect(clock.delays()).toEqual([60000]);

    clock.pending.splice(0);
    service.failing = [];
    await sync.flush();
    expect(service.notes.has("n2")).toBe(true);
    service.down = true;
    await notes.inkNote("n1");
    await vi.waitFor(() => expect(clock.pending).toHaveLength(1));
    expect(clock.delays()).toEqual([2000]);
  });

  it("stops for good once outdated", async () => {
    const { service, sync, notes, outbox } = await withNote();
    sync.setOutdated();
    await notes.queueText("n1", { content: "x" });
    await sync.flush();
    await sync.catchUp();
    expect(service.calls.filter((call) => call.startsWith("PATCH"))).toEqual([]);
    expect(await outbox()).toHaveLength(1);
    expect(sync.offline()).toBe(true);
  });
});

describe("leaving", () => {
  it("flushBeforeLeave runs the hooks and gives up after 8 seconds", async () => {
    const never = new Promise<never>(() => {});
    const { sync, notes, copy, clock } = await withNote({
      api: (api) => ({ ...api, updateNote: () => never }) as unknown as ApiClient,
    });
    const leave = new BeforeLeave();
    leave.onBeforeLeave(async () => {
      await notes.queueText("n1", { content: "pending" });
    });
    const leaving = { flush: () => sync.flush(), unsent: () => unsent(copy) };
    const result = leave.flushBeforeLeave(leaving, clock.timers);
    const limit = await vi.waitFor(() => {
      const timer = clock.pending.find((entry) => entry.ms === 8000);
      expect(timer).toBeDefined();
      return timer;
    });
    limit!.run();
    expect(await result).toEqual({ notes: 1, spaces: 0, events: 0, files: 0 });
  });

  it("saveNoteText saves directly online and through the outbox when unreachable", async () => {
    const { service, notes, outbox } = await withNote();
    const saved = await saveNoteText(
      service.api(),
      notes,
      "n1",
      { content: "direct" },
      manualTimers().timers,
    );
    expect(saved).toMatchObject({ content: "direct", revision: 2 });
    service.down = true;
    expect(
      await saveNoteText(service.api(), notes, "n1", { content: "later" }, manualTimers().timers),
    ).toBeNull();
    expect(await outbox()).toHaveLength(1);
    expect(await new BeforeLeave().flushBeforeLeave(null)).toEqual({
      notes: 0,
      spaces: 0,
      events: 0,
      files: 0,
    });
  });
});
