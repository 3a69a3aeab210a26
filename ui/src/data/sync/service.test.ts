// The outbox and the change feed against the reference service, through a loopback proxy that
// plays "offline".

import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { testClient } from "../../../tests/support/api-client.ts";
import {
  SERVICE_BIN,
  outageProxy,
  signIn,
  startService,
  type OutageProxy,
  type RunningService,
} from "../../../tests/support/reference-service.ts";
import type { ApiClient } from "../api/client.ts";
import type { SessionSource } from "../api/transport.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { BeforeLeave } from "./leave.ts";
import { NoteSync } from "./note-sync.ts";

describe.skipIf(!SERVICE_BIN)("the outbox against the reference service", () => {
  const fixture = storeFixture();
  let service: RunningService;
  let proxy: OutageProxy;
  let session: SessionSource;
  /** Straight to the service, for setting up and looking. */
  let direct: ApiClient;

  beforeAll(async () => {
    service = await startService(SERVICE_BIN as string);
    proxy = await outageProxy(service.url);
    session = await signIn(service, "outbox@example.test");
    direct = testClient(service.url, { session });
  });

  afterAll(async () => {
    await proxy?.close();
    await service?.stop();
    fixture.close();
  });

  /** A device: its own copy, talking through the proxy; `requests` lists "METHOD path". */
  async function device() {
    const requests: string[] = [];
    const api = testClient(proxy.url, {
      session,
      fetch: (input, init) => {
        requests.push(`${init?.method ?? "GET"} ${new URL(String(input)).pathname}`);
        return fetch(input, init);
      },
    });
    const { copy, db } = await filledCopy(fixture);
    // Retries are the test's to make: no timer sends behind its back.
    const timers = { setTimeout: () => null, clearTimeout: () => {} };
    const sync = new NoteSync({ copy, api, timers, warn: () => {} });
    return { sync, copy, db, requests, api };
  }

  async function newSpace(): Promise<string> {
    const id = randomUUID();
    await direct.createSpace({ id, name: "Outbox", at: new Date().toISOString() });
    return id;
  }

  async function offline<T>(work: () => Promise<T>): Promise<T> {
    proxy.mode = "refuse";
    try {
      return await work();
    } finally {
      proxy.mode = "pass";
    }
  }

  /** A note "T"/"one" on the service, and a device that has caught up with it. */
  async function deviceWithNote() {
    const space = await newSpace();
    const note = randomUUID();
    await direct.createNote({ id: note, space_id: space, title: "T", content: "one" });
    const opened = await device();
    await opened.sync.catchUp();
    return { space, note, ...opened };
  }

  const outbox = (db: Awaited<ReturnType<typeof device>>["db"]) =>
    db.select<{ kind: string; body: string }>("SELECT kind, body FROM outbox ORDER BY seq");

  it("typing offline sends one PATCH on the revision before the first keystroke", async () => {
    const { note, sync, db, requests } = await deviceWithNote();
    await offline(async () => {
      // The first keystroke finds the service unreachable; the rest wait for it.
      await sync.queueText(note, { content: "one t" });
      await sync.flush();
      expect(sync.offline()).toBe(true);
      for (const content of ["one tw", "one two"]) await sync.queueText(note, { content });
    });
    const rows = await outbox(db);
    expect(rows).toHaveLength(1);
    expect(JSON.parse(rows[0]!.body).base.revision).toBe(1);

    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([`PATCH /notes/${note}`]);
    expect(await direct.getNote(note)).toMatchObject({ content: "one two", revision: 2 });
    expect(sync.holds(note)).toBe(false);
  });

  it("created then deleted offline leaves nothing; created then moved is one create", async () => {
    const space = await newSpace();
    const folder = randomUUID();
    await direct.createFolder(space, {
      id: folder,
      name: "F",
      parent_id: null,
      at: new Date().toISOString(),
    });
    const { sync, db, requests } = await device();
    const [gone, moved] = [randomUUID(), randomUUID()];
    await offline(async () => {
      await sync.createNote({ id: gone, space_id: space, title: "gone" });
      await sync.flush();
      await sync.deleteNote(gone);
      await sync.createNote({ id: moved, space_id: space, title: "moved" });
      await sync.flush();
      await sync.moveNote(moved, folder);
      await sync.flush();
    });
    expect((await outbox(db)).map((row) => row.kind)).toEqual(["note:create"]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual(["POST /notes"]);
    expect((await direct.listNotes(space)).map((note) => [note.id, note.folder_id])).toEqual([
      [moved, folder],
    ]);
  });

  it("a refused text becomes a conflict; resolving sends it on the chosen base", async () => {
    const { note, sync } = await deviceWithNote();
    await offline(async () => {
      await sync.queueText(note, { content: "mine" });
      await sync.flush();
    });
    await direct.updateNote(note, { content: "theirs", base_revision: 1 });
    await sync.flush();
    expect(sync.conflicted(note)).toBe(true);
    expect((await sync.conflict(note))?.base).toMatchObject({ revision: 1, content: "one" });

    const theirs = await direct.getNote(note);
    await sync.resolveConflict(note, { content: "theirs and mine" }, theirs);
    await sync.flush();
    expect(sync.holds(note)).toBe(false);
    expect(await direct.getNote(note)).toMatchObject({ content: "theirs and mine", revision: 3 });
  });

  it("a note deleted here and edited elsewhere before the delete is sent comes back", async () => {
    const { space, note, sync, db } = await deviceWithNote();
    await offline(async () => {
      await sync.deleteNote(note);
      await sync.flush();
    });
    expect(await sync.notes(space)).toEqual([]);
    await direct.updateNote(note, { content: "edited elsewhere", base_revision: 1 });
    await sync.flush();
    expect(await outbox(db)).toEqual([]);
    expect((await sync.notes(space))?.map((n) => n.content)).toEqual(["edited elsewhere"]);
    expect(await direct.getNote(note)).toMatchObject({ content: "edited elsewhere" });
  });

  it("deleting a note whose text is being sent queues the delete behind it", async () => {
    const { note, sync, db } = await deviceWithNote();
    proxy.mode = "hang";
    await sync.queueText(note, { content: "in flight" });
    await vi.waitFor(async () => expect(sync.holds(note)).toBe(true));
    expect(await sync.deleteNote(note)).toBe(true);
    expect((await outbox(db)).map((row) => row.kind)).toEqual(["note:text", "note:delete"]);
    proxy.mode = "pass"; // ends the hanging request: it is tried again
    await sync.flush();
    await expect(direct.getNote(note)).rejects.toMatchObject({ status: 404 });
    expect(await outbox(db)).toEqual([]);
  });

  it("flushBeforeLeave returns after 8 seconds when the service does not answer", async () => {
    const { note, sync } = await deviceWithNote();
    proxy.mode = "hang";
    try {
      const leave = new BeforeLeave();
      leave.onBeforeLeave(async () => {
        await sync.queueText(note, { content: "last words" });
      });
      const started = Date.now();
      const unsent = await leave.flushBeforeLeave(sync);
      const waited = Date.now() - started;
      expect(unsent).toEqual({ notes: 1, spaces: 0, files: 0 });
      expect(waited).toBeGreaterThanOrEqual(8000);
    } finally {
      proxy.mode = "pass";
    }
  }, 20_000);
});
