import { describe, expect, it } from "vitest";
import type { ServiceRecord } from "../api/client.ts";
import { LiveEvents, type LiveConnectionState, type NoteListChange } from "./events.ts";
import type { LiveMessage } from "./socket.ts";

const ME = "origin-me";
const OTHER = "origin-other";

/** Targets that record every call, in order; `held` lists the notes held back here. */
function targets(held: string[] = []) {
  const calls: unknown[][] = [];
  return {
    calls,
    origin: ME,
    catchUp: async () => void calls.push(["catchUp"]),
    notes: {
      holds: (id: string) => held.includes(id),
      saveNotes: async (notes: readonly ServiceRecord[]) => void calls.push(["saveNotes", notes]),
      patchNote: async (id: string, fields: ServiceRecord) =>
        void calls.push(["patchNote", id, fields]),
      deleteNotes: async (ids: readonly string[]) => void calls.push(["deleteNotes", ids]),
    },
    spaces: {
      takeSpaceEvent: (event: LiveMessage) => void calls.push(["takeSpaceEvent", event]),
      takeGone: (id: string | null, origin: string | null) =>
        void calls.push(["takeGone", id, origin]),
    },
    materials: {
      takeLivePush: (event: LiveMessage) => void calls.push(["takeLivePush", event]),
    },
  };
}

function started(held: string[] = []) {
  const t = targets(held);
  const events = new LiveEvents(t);
  const lists: NoteListChange[] = [];
  events.watchNotes("s1", (change) => lists.push(change));
  return { events, calls: t.calls, lists };
}

const note = { id: "n1", space_id: "s1", title: "T", content: "<p>x</p>", revision: 2 };
const fields = { title: "New", content: "<p>y</p>", revision: 3, updated_at: "t", folder_id: "f1" };

describe("note events", () => {
  it.each<[string, LiveMessage, string[], unknown[][], NoteListChange[]]>([
    [
      "created elsewhere is stored and added",
      { type: "note", event: "created", space_id: "s1", origin: OTHER, note },
      [],
      [["saveNotes", [note]]],
      [{ event: "created", spaceId: "s1", note }],
    ],
    [
      "updated elsewhere patches every field",
      { type: "note", event: "updated", space_id: "s1", origin: OTHER, id: "n1", fields },
      [],
      [["patchNote", "n1", fields]],
      [{ event: "updated", spaceId: "s1", id: "n1", fields }],
    ],
    [
      "updated elsewhere, held here, keeps the text of this device",
      { type: "note", event: "updated", space_id: "s1", origin: OTHER, id: "n1", fields },
      ["n1"],
      [["patchNote", "n1", { folder_id: "f1" }]],
      [{ event: "updated", spaceId: "s1", id: "n1", fields: { folder_id: "f1" } }],
    ],
    [
      "updated elsewhere, held here, text only: nothing left to do",
      {
        type: "note",
        event: "updated",
        space_id: "s1",
        origin: OTHER,
        id: "n1",
        fields: { title: "x", revision: 4 },
      },
      ["n1"],
      [],
      [],
    ],
    [
      "deleted elsewhere is removed",
      { type: "note", event: "deleted", space_id: "s1", origin: OTHER, id: "n1" },
      [],
      [["deleteNotes", ["n1"]]],
      [{ event: "deleted", spaceId: "s1", id: "n1" }],
    ],
    [
      "deleted elsewhere, held here, is ignored",
      { type: "note", event: "deleted", space_id: "s1", origin: OTHER, id: "n1" },
      ["n1"],
      [],
      [],
    ],
    [
      "an echo of this page is ignored",
      { type: "note", event: "deleted", space_id: "s1", origin: ME, id: "n1" },
      [],
      [],
      [],
    ],
    [
      "an event of another Space reaches the copy but not these lists",
      { type: "note", event: "deleted", space_id: "s2", origin: OTHER, id: "n2" },
      [],
      [["deleteNotes", ["n2"]]],
      [],
    ],
    [
      "one without a Space is dropped",
      { type: "note", event: "deleted", origin: OTHER, id: "n1" },
      [],
      [],
      [],
    ],
    [
      "a created one without a record is dropped",
      { type: "note", event: "created", space_id: "s1", origin: OTHER, note: "n1" },
      [],
      [],
      [],
    ],
    [
      "an unknown event is dropped",
      { type: "note", event: "moved", space_id: "s1", origin: OTHER, id: "n1" },
      [],
      [],
      [],
    ],
  ])("%s", async (_name, event, held, calls, lists) => {
    const live = started(held);
    live.events.take(event);
    await live.events.settled();
    expect(live.calls).toEqual(calls);
    expect(live.lists).toEqual(lists);
  });

  it("lists hear a change only once the copy has it, in the order the events came", async () => {
    let finish: () => void = () => {};
    const order: string[] = [];
    const events = new LiveEvents({
      ...targets(),
      notes: {
        ...targets().notes,
        saveNotes: () => new Promise<void>((done) => (finish = done)),
        deleteNotes: async () => void order.push("deleted in copy"),
      },
    });
    events.watchNotes("s1", (change) => order.push(`told ${change.event}`));
    events.take({ type: "note", event: "created", space_id: "s1", origin: OTHER, note });
    events.take({ type: "note", event: "deleted", space_id: "s1", origin: OTHER, id: "n1" });
    await Promise.resolve();
    expect(order).toEqual([]);
    finish();
    await events.settled();
    expect(order).toEqual(["told created", "deleted in copy", "told deleted"]);
  });

  it("a listener that stopped watching hears nothing more", async () => {
    const t = targets();
    const events = new LiveEvents(t);
    const heard: string[] = [];
    const stop = events.watchNotes("s1", (change) => heard.push(change.event));
    const deleted = { type: "note", event: "deleted", space_id: "s1", origin: OTHER, id: "n1" };
    events.take(deleted);
    await events.settled();
    stop();
    events.take(deleted);
    await events.settled();
    expect(heard).toEqual(["deleted"]);
  });
});

describe("other global events", () => {
  const space = { type: "space", id: "s1", name: "Renamed", origin: OTHER };
  const folder = { type: "folder", event: "created", space_id: "s1", origin: ME, folder: {} };
  const annotation = { type: "annotation", event: "deleted", document_id: "d", origin: OTHER };
  it.each<[string, LiveMessage, unknown[][]]>([
    ["a Space from elsewhere", space, [["takeSpaceEvent", space]]],
    [
      "a Space echo still goes to the Space source, which knows the origin",
      { ...space, origin: ME },
      [["takeSpaceEvent", { ...space, origin: ME }]],
    ],
    ["a deleted Space", { type: "gone", space: "s1", origin: OTHER }, [["takeGone", "s1", OTHER]]],
    ["a deleted Space without origin", { type: "gone", space: "s1" }, [["takeGone", "s1", null]]],
    ["a note gone (its channel's business)", { type: "gone", note: "n1" }, []],
    ["a gone naming nothing", { type: "gone", origin: OTHER }, [["takeGone", null, OTHER]]],
    ["a folder, even of this page", folder, [["takeLivePush", folder]]],
    [
      "a document",
      { type: "document", event: "deleted", id: "d" },
      [["takeLivePush", { type: "document", event: "deleted", id: "d" }]],
    ],
    ["an annotation", annotation, [["takeLivePush", annotation]]],
    ["something unknown", { type: "weather" }, []],
    ["a lost connection", { type: "disconnected" }, []],
  ])("%s", (_name, event, calls) => {
    const live = started();
    live.events.take(event);
    expect(live.calls).toEqual(calls);
  });

  it.each<[string, string | undefined, number]>([
    ["another page", OTHER, 1],
    ["an unknown page", undefined, 1],
    ["this page", ME, 0],
  ])("a calendar change of %s moves the calendar signal %i times", (_name, origin, moves) => {
    const live = started();
    live.events.take(origin ? { type: "calendar", origin } : { type: "calendar" });
    expect(live.events.calendarChanged.get()).toBe(moves);
  });

  it("latest hands its version to the updater's value", () => {
    const live = started();
    const seen: (string | null)[] = [];
    live.events.latest.subscribe((version) => seen.push(version));
    live.events.take({ type: "latest", version: "0.3.7" });
    live.events.take({ type: "latest", version: 38 });
    live.events.take({ type: "latest", version: "0.4.0" });
    expect(seen).toEqual(["0.3.7", "0.4.0"]);
  });

  it.each<[string, string[], number, LiveConnectionState]>([
    ["nothing yet", [], 0, "connecting"],
    ["the first connection", ["connected"], 0, "connected"],
    ["a connection after a connection", ["connected", "disconnected", "connected"], 1, "connected"],
    ["a first connection after a failed attempt", ["disconnected", "connected"], 1, "connected"],
    ["a connection lost", ["connected", "disconnected"], 0, "disconnected"],
    ["a first attempt failed", ["disconnected"], 0, "disconnected"],
  ])(
    "%s: catches up at every connection, counts %i reconnections, and is %s",
    (_name, types, reconnections, state) => {
      const live = started();
      for (const type of types) live.events.take({ type });
      const connections = types.filter((type) => type === "connected").length;
      expect(live.calls).toEqual(Array.from({ length: connections }, () => ["catchUp"]));
      expect(live.events.reconnected.get()).toBe(reconnections);
      expect(live.events.connection.get()).toBe(state);
    },
  );
});
