import { afterAll, describe, expect, it } from "vitest";
import { NotesService } from "../../../tests/support/notes-service.ts";
import { Value } from "../../lib/observable.ts";
import type { NoteListListener } from "../live/events.ts";
import { changeSetOf, emptyChangeSet } from "../store/change-set.ts";
import { PREVIEW_CHARS, previewOf } from "../store/notes.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { accountSync } from "../sync/index.ts";
import { NoteOps, type NotesChange } from "./note-ops.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const S = "space-1";
const NOW = Date.parse("2030-06-01T12:00:00.000Z");

type Mode = "no copy" | "copy not filled" | "filled copy";

/** Live events by hand: note changes of other pages, and reconnections. */
function manualLive() {
  const watchers = new Map<string, Set<NoteListListener>>();
  const reconnected = new Value(0);
  return {
    live: {
      reconnected,
      watchNotes(spaceId: string, listener: NoteListListener) {
        const set = watchers.get(spaceId) ?? new Set();
        watchers.set(spaceId, set);
        set.add(listener);
        return () => set.delete(listener);
      },
    },
    push(change: Parameters<NoteListListener>[0]) {
      for (const listener of watchers.get(change.spaceId) ?? []) listener(change);
    },
    reconnect: () => reconnected.set(reconnected.get() + 1),
  };
}

async function setUp(mode: Mode) {
  const service = new NotesService();
  service.put({ id: "n1", space_id: S, title: "Plums", content: "<p>ripe plums</p>" });
  service.put({ id: "n2", space_id: S, title: "Figs", content: "<p>dried figs</p>" });
  service.put({ id: "other", space_id: "space-2", title: "Plums elsewhere" });
  const api = service.api();
  const opened =
    mode === "no copy"
      ? null
      : mode === "filled copy"
        ? await filledCopy(fixture)
        : await fixture.copy(fixture.name());
  const sync = opened
    ? accountSync({ copy: opened.copy, api, warn: () => {}, timers: manualTimers() })
    : null;
  if (mode === "filled copy") await sync?.account.catchUp();
  const manual = manualLive();
  let ids = 0;
  const ops = new NoteOps({
    api,
    copy: opened?.copy ?? null,
    queue: sync?.notes ?? null,
    live: manual.live,
    now: () => NOW,
    newId: () => `new-${++ids}`,
  });
  const told: NotesChange[] = [];
  ops.onNotes(S, (change) => told.push(change));
  const outbox = async () =>
    (await opened?.db.select<{ kind: string }>("SELECT kind FROM outbox ORDER BY seq"))?.map(
      (row) => row.kind,
    ) ?? [];
  // The service's calls from here on.
  service.calls.length = 0;
  return { service, copy: opened?.copy ?? null, ops, told, manual, outbox };
}

/** Timers that never fire: the tests send nothing in the background. */
function manualTimers() {
  return { setTimeout: () => 0, clearTimeout: () => {} };
}

const ids = (notes: { id: string }[]) => notes.map((note) => note.id).sort();

describe("reading notes", () => {
  it.each<[Mode, string[]]>([
    ["no copy", ["GET /notes?space_id=space-1"]],
    ["copy not filled", ["GET /notes?space_id=space-1"]],
    ["filled copy", []],
  ])("lists a Space's notes with %s", async (mode, calls) => {
    const { ops, service } = await setUp(mode);
    expect(ids(await ops.notes(S))).toEqual(["n1", "n2"]);
    expect(service.calls).toEqual(calls);
  });

  it.each<Mode>(["no copy", "filled copy"])(
    "searches with the copy's index or the service's search (%s)",
    async (mode) => {
      const { ops, service } = await setUp(mode);
      const found = await ops.search(S, "plums");
      expect(found).toEqual({
        notes: [expect.objectContaining({ id: "n1", title: "Plums" })],
        partial: false,
      });
      // A hit never carries the whole HTML: the copy's none, the service's its beginning.
      expect(found.notes[0]).not.toHaveProperty("content");
      expect(found.notes[0]?.preview).toBe(mode === "no copy" ? "<p>ripe plums</p>" : undefined);
      expect(service.calls.some((call) => call.includes("search=plums"))).toBe(mode === "no copy");
    },
  );

  it.each<Mode>(["no copy", "filled copy"])(
    "shows unsaved text in what a search finds (%s)",
    async (mode) => {
      const { ops } = await setUp(mode);
      const long = `<p>stewed plums ${"x".repeat(PREVIEW_CHARS)}</p>`;
      ops.edited(S, "n1", { title: "Stewed plums", content: long });
      const [found] = (await ops.search(S, "plums")).notes;
      expect(found).toEqual(expect.objectContaining({ id: "n1", title: "Stewed plums" }));
      // The copy's hit carries no HTML: its miniature is drawn from the note as the tab holds it.
      const held = (await ops.notes(S)).find((note) => note.id === "n1");
      const preview = found?.preview ?? previewOf(held?.content ?? null);
      expect(preview).toBe(long.slice(0, PREVIEW_CHARS));
    },
  );

  it.each<Mode>(["no copy", "filled copy"])(
    "reads one note, or null when it is gone (%s)",
    async (mode) => {
      const { ops } = await setUp(mode);
      expect((await ops.note("n2"))?.title).toBe("Figs");
      expect(await ops.note("missing")).toBeNull();
    },
  );
});

describe("changing notes", () => {
  interface Case {
    name: string;
    run: (ops: NoteOps) => Promise<unknown>;
    /** What the service saw without a copy. */
    direct: string;
    /** The row queued on a filled copy. */
    queued: string;
    told: NotesChange;
  }
  const CASES: Case[] = [
    {
      name: "create a note in a folder",
      run: (ops) => ops.create(S, "f1"),
      direct: "POST /notes",
      queued: "note:create",
      told: {
        event: "created",
        spaceId: S,
        note: expect.objectContaining({ id: "new-1", folder_id: "f1", title: "" }),
      },
    },
    {
      name: "move a note",
      run: (ops) => ops.move(S, "n1", "f2"),
      direct: "PATCH /notes/n1",
      queued: "note:move",
      told: { event: "updated", spaceId: S, id: "n1", fields: { folder_id: "f2" } },
    },
    {
      name: "delete a note",
      run: (ops) => ops.delete(S, "n1"),
      direct: "DELETE /notes/n1",
      queued: "note:delete",
      told: { event: "deleted", spaceId: S, id: "n1" },
    },
  ];

  it.each(CASES)("$name: straight to the service without a copy", async (c) => {
    const { ops, service, told } = await setUp("no copy");
    await c.run(ops);
    expect(service.calls).toEqual([c.direct]);
    expect(told).toEqual([c.told]);
  });

  it.each(CASES)("$name: queued on a filled copy, shown by its reads", async (c) => {
    const { ops, told, outbox } = await setUp("filled copy");
    await c.run(ops);
    expect(await outbox()).toEqual([c.queued]);
    expect(told).toEqual([c.told]);
  });

  it("shows a move and a delete in the copy's reads before they are sent", async () => {
    const { ops } = await setUp("filled copy");
    await ops.move(S, "n1", "f2");
    await ops.delete(S, "n2");
    expect((await ops.notes(S)).map((note) => [note.id, note.folder_id])).toEqual([["n1", "f2"]]);
  });

  it("takes a delete of a note already gone as done", async () => {
    const { ops, service, told } = await setUp("no copy");
    service.notes.delete("n1");
    await ops.delete(S, "n1");
    expect(told).toEqual([{ event: "deleted", spaceId: S, id: "n1" }]);
  });

  it("lets a failing direct change fail and tells no one", async () => {
    const { ops, service, told } = await setUp("no copy");
    service.down = true;
    await expect(ops.move(S, "n1", null)).rejects.toThrow();
    expect(told).toEqual([]);
  });

  it("saves page_count with the service and keeps the answer in the copy", async () => {
    const { ops, service } = await setUp("filled copy");
    await ops.savePageCount("n1", 4);
    expect(service.bodies.at(-1)).toEqual({ page_count: 4 });
    expect((await ops.note("n1"))?.page_count).toBe(4);
  });
});

describe("text typed in an editor", () => {
  it("shows in the lists at once and is told to the Space's views", async () => {
    const { ops, told } = await setUp("filled copy");
    ops.edited(S, "n1", { title: "Plums, typed" });
    expect(told).toEqual([
      { event: "updated", spaceId: S, id: "n1", fields: { title: "Plums, typed" } },
    ]);
    expect((await ops.notes(S)).find((note) => note.id === "n1")?.title).toBe("Plums, typed");
    expect((await ops.note("n1"))?.title).toBe("Plums, typed");
  });

  it.each<Mode>(["no copy", "filled copy"])(
    "is saved, after which the stored text shows; a later keystroke stays shown (%s)",
    async (mode) => {
      const { ops, service } = await setUp(mode);
      ops.edited(S, "n1", { title: "A", content: "<p>a</p>" });
      ops.edited(S, "n1", { title: "AB" });
      await ops.saveText("n1", { title: "A", content: "<p>a</p>" });
      expect(service.notes.get("n1")?.content).toBe("<p>a</p>");
      const shown = await ops.note("n1");
      expect([shown?.title, shown?.content]).toEqual(["AB", "<p>a</p>"]);
    },
  );

  it("waits in the outbox when the service cannot be reached", async () => {
    const { ops, service, outbox } = await setUp("filled copy");
    service.down = true;
    expect(await ops.saveText("n1", { content: "<p>offline</p>" })).toBeNull();
    expect(await outbox()).toEqual(["note:text"]);
    expect((await ops.note("n1"))?.content).toBe("<p>offline</p>");
  });
});

describe("text the service refuses to take directly", () => {
  it("of a note deleted elsewhere waits in the outbox, which brings the note back", async () => {
    const { ops, service, outbox } = await setUp("filled copy");
    service.notes.delete("n1");
    expect(await ops.saveText("n1", { content: "<p>kept</p>" })).toBeNull();
    expect(await outbox()).toEqual(["note:text"]);
    expect((await ops.note("n1"))?.content).toBe("<p>kept</p>");
  });

  it("without a copy fails, so the editor keeps it and tries again", async () => {
    const { ops, service } = await setUp("no copy");
    service.notes.delete("n1");
    await expect(ops.saveText("n1", { content: "<p>kept</p>" })).rejects.toThrow("Not found");
  });
});

describe("text of a page that is going", () => {
  it("goes out in a request that outlives the page while nothing of the note waits", async () => {
    const { ops, service, outbox } = await setUp("filled copy");
    await ops.saveLeaving("n1", { content: "<p>bye</p>" });
    expect(service.notes.get("n1")?.content).toBe("<p>bye</p>");
    expect(await outbox()).toEqual([]);
  });

  it("joins the note's waiting text in the copy, which then keeps it here", async () => {
    const { ops, service, outbox } = await setUp("filled copy");
    service.down = true;
    expect(await ops.keep("n1", { title: "offline" })).toBe(true);
    expect(ops.keptHere("n1")).toBe(true);
    service.down = false;
    await ops.saveLeaving("n1", { content: "<p>bye</p>" });
    // Only text rows wait (the first may have been in flight when the second came).
    expect(new Set(await outbox())).toEqual(new Set(["note:text"]));
    // No request of its own: a sent row carries the revision it builds on.
    const direct = service.bodies.filter((body) => body.content === "<p>bye</p>");
    expect(direct.every((body) => "base_revision" in body)).toBe(true);
  });

  it("is not kept without a copy", async () => {
    const { ops } = await setUp("no copy");
    expect([await ops.keep("n1", { title: "x" }), ops.keptHere("n1")]).toEqual([false, false]);
  });
});

describe("the views' listeners", () => {
  it("hear changes from other pages, reconnections, and the copy's announcements once filled", async () => {
    const { ops, copy, told, manual } = await setUp("filled copy");
    const elsewhere: NotesChange[] = [];
    ops.onNotes("space-2", (change) => elsewhere.push(change));
    manual.push({ event: "deleted", spaceId: S, id: "n2" });
    manual.reconnect();
    copy?.announce(changeSetOf({ spaces: [S] }));
    copy?.announce(changeSetOf({ deleted: ["n1"] }));
    copy?.announce({ ...emptyChangeSet(), wiped: true });
    expect(told).toEqual([
      { event: "deleted", spaceId: S, id: "n2" },
      { event: "resync", spaceId: S },
      { event: "resync", spaceId: S },
      { event: "deleted", spaceId: S, id: "n1" },
      { event: "resync", spaceId: S },
    ]);
    expect(elsewhere.map((change) => change.event)).toEqual(["resync", "deleted", "resync"]);
  });

  it("hear nothing of a copy that is not filled, which the views do not read", async () => {
    const { copy, told } = await setUp("copy not filled");
    copy?.announce(changeSetOf({ spaces: [S], deleted: ["n1"] }));
    expect(told).toEqual([]);
  });

  it("stop hearing once they let go", async () => {
    const { ops, manual } = await setUp("no copy");
    const heard: NotesChange[] = [];
    const stop = ops.onNotes(S, (change) => heard.push(change));
    stop();
    manual.push({ event: "deleted", spaceId: S, id: "n2" });
    manual.reconnect();
    await ops.move(S, "n1", null);
    expect(heard).toEqual([]);
  });
});
