// The outbox and the change feed against the reference service, through a loopback proxy that
// plays "offline".

import { randomUUID } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import { unsent as unsentOf } from "./index.ts";
import { BeforeLeave, type Unsent } from "./leave.ts";

describe.skipIf(!SERVICE_BIN)("the outbox against the reference service", () => {
  const scenario = serviceScenarios({ email: "outbox@example.test" });
  const { device, offline, newSpace } = scenario;

  /** A note "T"/"one" on the service, and a device that has caught up with it. */
  async function deviceWithNote() {
    const space = await newSpace();
    const note = randomUUID();
    await scenario.direct.createNote({ id: note, space_id: space, title: "T", content: "one" });
    const opened = await device();
    await opened.sync.catchUp();
    return { space, note, ...opened };
  }

  it("typing offline sends one PATCH on the revision before the first keystroke", async () => {
    const { note, sync, notes, outbox, requests } = await deviceWithNote();
    await offline(async () => {
      // The first keystroke finds the service unreachable; the rest wait for it.
      await notes.queueText(note, { content: "one t" });
      await sync.flush();
      expect(sync.offline()).toBe(true);
      for (const content of ["one tw", "one two"]) await notes.queueText(note, { content });
    });
    const rows = await outbox();
    expect(rows).toHaveLength(1);
    expect(rows[0]!.body).toMatchObject({ base: { revision: 1 } });

    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([`PATCH /notes/${note}`]);
    expect(await scenario.direct.getNote(note)).toMatchObject({ content: "one two", revision: 2 });
    expect(notes.holds(note)).toBe(false);
  });

  it("created then deleted offline leaves nothing; created then moved is one create", async () => {
    const space = await newSpace();
    const folder = randomUUID();
    await scenario.direct.createFolder(space, {
      id: folder,
      name: "F",
      parent_id: null,
      at: new Date().toISOString(),
    });
    const { sync, notes, outbox, requests } = await device();
    const [gone, moved] = [randomUUID(), randomUUID()];
    await offline(async () => {
      await notes.createNote({ id: gone, space_id: space, title: "gone" });
      await sync.flush();
      await notes.deleteNote(gone);
      await notes.createNote({ id: moved, space_id: space, title: "moved" });
      await sync.flush();
      await notes.moveNote(moved, folder);
      await sync.flush();
    });
    expect((await outbox()).map((row) => row.kind)).toEqual(["note:create"]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual(["POST /notes"]);
    expect(
      (await scenario.direct.listNotes(space)).map((note) => [note.id, note.folder_id]),
    ).toEqual([[moved, folder]]);
  });

  it("a refused text becomes a conflict; resolving sends it on the chosen base", async () => {
    const { note, sync, notes } = await deviceWithNote();
    await offline(async () => {
      await notes.queueText(note, { content: "mine" });
      await sync.flush();
    });
    await scenario.direct.updateNote(note, { content: "theirs", base_revision: 1 });
    await sync.flush();
    expect(notes.conflicted(note)).toBe(true);
    expect((await notes.conflict(note))?.base).toMatchObject({ revision: 1, content: "one" });

    const theirs = await scenario.direct.getNote(note);
    await notes.resolveConflict(note, { content: "theirs and mine" }, theirs);
    await sync.flush();
    expect(notes.holds(note)).toBe(false);
    expect(await scenario.direct.getNote(note)).toMatchObject({
      content: "theirs and mine",
      revision: 3,
    });
  });

  it("a note deleted here and edited elsewhere before the delete is sent comes back", async () => {
    const { space, note, sync, notes, outbox } = await deviceWithNote();
    await offline(async () => {
      await notes.deleteNote(note);
      await sync.flush();
    });
    expect(await notes.notes(space)).toEqual([]);
    await scenario.direct.updateNote(note, { content: "edited elsewhere", base_revision: 1 });
    await sync.flush();
    expect(await outbox()).toEqual([]);
    expect((await notes.notes(space))?.map((n) => n.content)).toEqual(["edited elsewhere"]);
    expect(await scenario.direct.getNote(note)).toMatchObject({ content: "edited elsewhere" });
  });

  it("deleting a note whose text is being sent queues the delete behind it", async () => {
    const { note, sync, notes, outbox } = await deviceWithNote();
    scenario.proxy.mode = "hang";
    await notes.queueText(note, { content: "in flight" });
    await vi.waitFor(async () => expect(notes.holds(note)).toBe(true));
    expect(await notes.deleteNote(note)).toBe(true);
    expect((await outbox()).map((row) => row.kind)).toEqual(["note:text", "note:delete"]);
    scenario.proxy.mode = "pass"; // ends the hanging request: it is tried again
    await sync.flush();
    await expect(scenario.direct.getNote(note)).rejects.toMatchObject({ status: 404 });
    expect(await outbox()).toEqual([]);
  });

  it("flushBeforeLeave returns at its 8-second limit when the service does not answer", async () => {
    const { note, sync, notes, copy } = await deviceWithNote();
    scenario.proxy.mode = "hang";
    try {
      const leave = new BeforeLeave();
      leave.onBeforeLeave(async () => {
        await notes.queueText(note, { content: "last words" });
      });
      // The limit's timer fires when the test says: until then the flush is still hanging.
      const limits: { ms: number; fire: () => void }[] = [];
      const timers = {
        setTimeout: (fire: () => void, ms: number) => limits.push({ ms, fire }),
        clearTimeout: () => {},
      };
      let unsent: Unsent | null = null;
      const leaving = leave
        .flushBeforeLeave({ flush: () => sync.flush(), unsent: () => unsentOf(copy) }, timers)
        .then((left) => (unsent = left));
      await vi.waitFor(() => expect(limits).toHaveLength(1));
      await new Promise((done) => setTimeout(done, 200));
      expect(unsent).toBeNull();
      expect(limits[0]?.ms).toBe(8000);
      limits[0]?.fire();
      await leaving;
      expect(unsent).toEqual({ notes: 1, spaces: 0, events: 0, files: 0 });
    } finally {
      scenario.proxy.mode = "pass";
    }
  });
});
