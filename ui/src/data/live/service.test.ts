// The live socket against the reference service: two pages of one account, each with its own
// origin id, hub and copy on the Node SQL bridge.

import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { testClient } from "../../../tests/support/api-client.ts";
import {
  SERVICE_BIN,
  signIn,
  startService,
  type RunningService,
} from "../../../tests/support/reference-service.ts";
import type { ApiClient } from "../api/client.ts";
import type { SessionSource } from "../api/transport.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { accountSync, unsent } from "../sync/index.ts";
import { LiveEvents, type NoteListChange } from "./events.ts";
import type { LiveHub } from "./hub.ts";
import { liveHubFor } from "./index.ts";
import { LiveSocket, type LiveConnection, type LiveMessage } from "./socket.ts";
import { ManualClock } from "./testing.ts";

const noTimers = { setTimeout: () => null, clearTimeout: () => {} };
const eventually = { timeout: 5_000, interval: 10 };

describe.skipIf(!SERVICE_BIN)("the live socket against the reference service", () => {
  const fixture = storeFixture();
  let service: RunningService;
  let session: SessionSource;
  const hubs: LiveHub[] = [];

  beforeAll(async () => {
    service = await startService(SERVICE_BIN as string);
    session = await signIn(service, "live@example.test");
  });

  afterAll(async () => {
    for (const hub of hubs) hub.stop();
    await service?.stop();
    fixture.close();
  });

  function apiFor(origin: string): ApiClient {
    return testClient(service.url, {
      session,
      originId: origin,
      WebSocket: WebSocket as unknown as typeof globalThis.WebSocket,
    });
  }

  /** A page: its copy and outbox, its hub, what it does with events, and what it heard. */
  async function page(space: string) {
    const origin = randomUUID();
    const api = apiFor(origin);
    const { copy } = await filledCopy(fixture);
    const { account: sync, notes } = accountSync({ copy, api, timers: noTimers, warn: () => {} });
    const spaceEvents: LiveMessage[] = [];
    const events = new LiveEvents({
      origin,
      catchUp: () => sync.catchUp(),
      notes,
      spaces: {
        takeSpaceEvent: (event) => spaceEvents.push(event),
        takeGone: () => {},
      },
      materials: { takeLivePush: () => {} },
    });
    const lists: NoteListChange[] = [];
    events.watchNotes(space, (change) => lists.push(change));
    const hub = liveHubFor(api, session);
    hubs.push(hub);
    hub.listen(events.take);
    await vi.waitFor(() => expect(hub.connected).toBe(true), eventually);
    return { origin, api, sync, notes, hub, events, lists, spaceEvents };
  }

  async function newSpace(api: ApiClient): Promise<string> {
    const id = randomUUID();
    await api.createSpace({ id, name: "Live", at: new Date().toISOString() });
    return id;
  }

  it("two pages see each other's note and Space changes and not their own", async () => {
    const space = await newSpace(apiFor("setup"));
    const a = await page(space);
    const b = await page(space);
    const note = randomUUID();

    await a.api.createNote({ id: note, space_id: space, title: "From A", content: "<p>a</p>" });
    await vi.waitFor(() => expect(b.lists.map((c) => c.event)).toEqual(["created"]), eventually);
    expect((await b.notes.notes(space))?.map((n) => [n.id, n.title])).toEqual([[note, "From A"]]);

    await b.api.updateNote(note, { title: "From B" });
    await vi.waitFor(() => expect(a.lists).toHaveLength(1), eventually);
    expect(a.lists[0]).toMatchObject({ event: "updated", id: note, fields: { title: "From B" } });

    // Each socket hears changes in commit order: once B has the rename, it has had the echo
    // of its own note change, which it ignored (as A did with its creation).
    await a.api.updateSpace(space, { name: "Renamed", at: new Date().toISOString() });
    await vi.waitFor(() => expect(b.spaceEvents).toHaveLength(1), eventually);
    await vi.waitFor(() => expect(a.spaceEvents).toHaveLength(1), eventually);
    expect(b.lists).toHaveLength(1);
    for (const seen of [a.spaceEvents[0], b.spaceEvents[0]]) {
      expect(seen).toMatchObject({ type: "space", id: space, name: "Renamed", origin: a.origin });
    }

    await b.api.deleteNote(note);
    await vi.waitFor(
      () => expect(a.lists.map((c) => c.event)).toEqual(["updated", "deleted"]),
      eventually,
    );
    expect(await a.notes.notes(space)).toEqual([]);
    await a.api.updateSpace(space, { name: "Again", at: new Date().toISOString() });
    await vi.waitFor(() => expect(b.spaceEvents).toHaveLength(2), eventually);
    expect(b.lists).toHaveLength(1);
  });

  it("a note channel: catch-up text, the lease handed over, edits pushed to the other page", async () => {
    const space = await newSpace(apiFor("setup"));
    const a = await page(space);
    const b = await page(space);
    const note = randomUUID();
    await a.api.createNote({ id: note, space_id: space, title: "Shared", content: "<p>1</p>" });

    const channel = (hub: LiveHub) => {
      const item = hub.item("note", note);
      const heard: LiveMessage[] = [];
      item.subscribe((message) => heard.push(message));
      item.open();
      return { item, heard };
    };
    const onA = channel(a.hub);
    const onB = channel(b.hub);
    const token = (holder: string | null) => ({ type: "token", note, holder });
    for (const side of [onA, onB]) {
      await vi.waitFor(() => expect(side.heard.at(-1)).toEqual(token(null)), eventually);
      expect(side.heard[1]).toMatchObject({ type: "content", title: "Shared", catchUp: true });
    }

    expect(onA.item.send({ type: "claim" })).toBe(true);
    for (const side of [onA, onB]) {
      await vi.waitFor(() => expect(side.heard.at(-1)).toEqual(token(a.origin)), eventually);
    }

    await a.api.updateNote(note, { title: "Edited by A" });
    await vi.waitFor(() => expect(onB.heard.at(-1)?.title).toBe("Edited by A"), eventually);
    expect(onB.heard.at(-1)).toMatchObject({ type: "content", note });
    expect(onB.heard.at(-1)?.catchUp).toBeUndefined();

    expect(onB.item.send({ type: "claim" })).toBe(true);
    await vi.waitFor(
      () => expect(onA.heard.at(-1)).toEqual({ type: "release_request", note }),
      eventually,
    );
    expect(onA.item.send({ type: "release" })).toBe(true);
    for (const side of [onA, onB]) {
      await vi.waitFor(() => expect(side.heard.at(-1)).toEqual(token(b.origin)), eventually);
    }
    // Nothing of A's own edit came back to A as content.
    expect(onA.heard.filter((m) => m.type === "content")).toHaveLength(1);

    onB.item.leave();
    await vi.waitFor(() => expect(onA.heard.at(-1)).toEqual(token(null)), eventually);
  });

  it("text queued while another page holds the note's lease waits, and goes once it is let go", async () => {
    const space = await newSpace(apiFor(randomUUID()));
    const holder = await page(space);
    const writer = await page(space);
    const note = randomUUID();
    await holder.api.createNote({ id: note, space_id: space, title: "Held", content: "<p>1</p>" });
    await writer.sync.catchUp();

    const item = holder.hub.item("note", note);
    const heard: LiveMessage[] = [];
    item.subscribe((message) => heard.push(message));
    item.open();
    await vi.waitFor(() => expect(heard.some((m) => m.type === "token")).toBe(true), eventually);
    item.send({ type: "claim" });
    await vi.waitFor(
      () => expect(heard.at(-1)).toEqual({ type: "token", note, holder: holder.origin }),
      eventually,
    );

    await writer.notes.queueText(note, { content: "<p>mine</p>" });
    await writer.sync.flush();
    // Refused for now, not for good: the text stays queued and the service keeps the holder's.
    expect(await unsent(writer.sync.copy)).toMatchObject({ notes: 1 });
    expect((await holder.api.getNote(note)).content).toBe("<p>1</p>");

    item.send({ type: "release" });
    await vi.waitFor(
      () => expect(heard.at(-1)).toEqual({ type: "token", note, holder: null }),
      eventually,
    );
    await writer.sync.flush();
    expect(await unsent(writer.sync.copy)).toMatchObject({ notes: 0 });
    expect((await holder.api.getNote(note)).content).toBe("<p>mine</p>");
    item.leave();
  });

  it("a refused token gets a fresh one at once, with no wait", async () => {
    const clock = new ManualClock();
    const api = apiFor(randomUUID());
    const tokens = ["not-a-token", await session.accessToken()];
    const heard: string[] = [];
    const socket = new LiveSocket({
      path: api.livePath,
      token: async () => tokens.shift() ?? null,
      open: (path, token) => api.openLive(path, token) as unknown as LiveConnection,
      timers: clock,
    });
    socket.subscribe((message) => heard.push(message.type));
    socket.open();
    try {
      await vi.waitFor(() => expect(heard).toEqual(["connected", "disconnected"]), eventually);
      await clock.advance(0);
      await vi.waitFor(
        () => expect(heard).toEqual(["connected", "disconnected", "connected", "latest"]),
        eventually,
      );
    } finally {
      socket.close();
    }
  });
});
