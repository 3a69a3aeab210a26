import { describe, expect, it } from "vitest";
import type { LiveHooks, LiveItem } from "./hub.ts";
import type { LiveMessage } from "./socket.ts";
import { fakeLive, settle } from "./testing.ts";

/** A hub whose socket is connected, with a global listener recording what it hears. */
async function connectedHub() {
  const live = fakeLive();
  const global: LiveMessage[] = [];
  live.hub.listen((message) => global.push(message));
  await settle();
  live.last().accept();
  await settle();
  return { ...live, global, sent: () => live.last().sent };
}

/** An opened handle and what its listener hears. */
function view(hub: ReturnType<typeof fakeLive>["hub"], id: string, hooks?: LiveHooks) {
  const item = hub.item("note", id);
  const heard: LiveMessage[] = [];
  item.subscribe((message) => heard.push(message));
  item.open(hooks);
  return { item, heard };
}

function deferred() {
  let resolve: () => void = () => {};
  let reject: (error: Error) => void = () => {};
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("LiveHub channels shared by views", () => {
  it("two views of a note share one sub; the second leave sends one unsub", async () => {
    const live = await connectedHub();
    const first = view(live.hub, "n1");
    const second = view(live.hub, "n1");
    await settle();
    expect(live.sent()).toEqual([{ type: "sub", note: "n1" }]);
    live.last().push({ type: "token", note: "n1", holder: null });
    expect(first.heard.map((m) => m.type)).toEqual(["connected", "token"]);
    expect(second.heard.map((m) => m.type)).toEqual(["connected", "token"]);

    first.item.leave();
    await settle();
    expect(live.sent()).toHaveLength(1);
    expect(live.hub.stateOf("note", "n1")).toBe("subscribed");
    live.last().push({ type: "release_request", note: "n1" });
    expect(first.heard.map((m) => m.type)).toEqual(["connected", "token"]);
    expect(second.heard.map((m) => m.type)).toEqual(["connected", "token", "release_request"]);

    second.item.leave();
    second.item.leave();
    await settle();
    expect(live.sent()).toEqual([
      { type: "sub", note: "n1" },
      { type: "unsub", note: "n1" },
    ]);
    expect(live.hub.stateOf("note", "n1")).toBeUndefined();
  });

  it.each<[string, "resolve" | "reject"]>([
    ["saved", "resolve"],
    ["failed to save", "reject"],
  ])("the last leave unsubscribes once its promise has %s", async (_name, outcome) => {
    const live = await connectedHub();
    const { item, heard } = view(live.hub, "n1");
    await settle();
    const saving = deferred();
    item.leave(saving.promise);
    live.last().push({ type: "token", note: "n1", holder: null });
    // Detached at once, but still subscribed until the save ends.
    expect(heard.map((m) => m.type)).toEqual(["connected"]);
    expect(live.sent()).toEqual([{ type: "sub", note: "n1" }]);
    if (outcome === "resolve") saving.resolve();
    else saving.reject(new Error("offline"));
    await settle();
    expect(live.sent().at(-1)).toEqual({ type: "unsub", note: "n1" });
  });

  it("opening again while the last leave is saving keeps the subscription", async () => {
    const live = await connectedHub();
    const { item } = view(live.hub, "n1");
    await settle();
    const saving = deferred();
    item.leave(saving.promise);
    const again = view(live.hub, "n1");
    saving.resolve();
    await settle();
    expect(live.sent()).toEqual([{ type: "sub", note: "n1" }]);
    live.last().push({ type: "token", note: "n1", holder: "x" });
    expect(again.heard.map((m) => m.type)).toEqual(["token"]);
  });

  it("a handle that leaves without opening changes nothing", async () => {
    const live = await connectedHub();
    const { item } = view(live.hub, "n1");
    await settle();
    live.hub.item("note", "n1").leave();
    await settle();
    expect(live.hub.stateOf("note", "n1")).toBe("subscribed");
    item.leave();
    await settle();
    expect(live.sent().at(-1)).toEqual({ type: "unsub", note: "n1" });
  });

  it("a channel opened while disconnected subscribes on the next connection", async () => {
    const live = fakeLive();
    const { heard } = view(live.hub, "n1", { revision: () => 4 });
    await settle();
    expect(live.connections).toHaveLength(1);
    live.last().accept();
    await settle();
    expect(live.last().sent).toEqual([{ type: "sub", note: "n1", rev: 4 }]);
    expect(heard.map((m) => m.type)).toEqual(["connected"]);
  });
});

describe("LiveHub note messages", () => {
  it("every content before the first token is marked catchUp, none after", async () => {
    const live = await connectedHub();
    const { heard } = view(live.hub, "n1");
    await settle();
    const socket = live.last();
    socket.push({ type: "content", note: "n1", title: "A", revision: 3 });
    socket.push({ type: "content", note: "n1", content: "<p>b</p>", revision: 4 });
    socket.push({ type: "token", note: "n1", holder: null });
    socket.push({ type: "content", note: "n1", title: "C", revision: 5 });
    expect(heard.slice(1)).toEqual([
      { type: "content", note: "n1", title: "A", revision: 3, catchUp: true },
      { type: "content", note: "n1", content: "<p>b</p>", revision: 4, catchUp: true },
      { type: "token", note: "n1", holder: null },
      { type: "content", note: "n1", title: "C", revision: 5 },
    ]);
  });

  it("a document channel has no catch-up mark", async () => {
    const live = await connectedHub();
    const item = live.hub.item("document", "d1");
    const heard: LiveMessage[] = [];
    item.subscribe((message) => heard.push(message));
    item.open();
    await settle();
    live.last().push({ type: "content", document: "d1", revision: 1 });
    expect(live.sent()).toEqual([{ type: "sub", document: "d1" }]);
    expect(heard.at(-1)).toEqual({ type: "content", document: "d1", revision: 1 });
  });

  it("the accept hook drops what it rejects", async () => {
    const live = await connectedHub();
    const { heard } = view(live.hub, "n1", {
      accept: (message) => message.type !== "content" || message.catchUp !== true,
    });
    await settle();
    live.last().push({ type: "content", note: "n1", title: "old" });
    live.last().push({ type: "token", note: "n1", holder: null });
    live.last().push({ type: "content", note: "n1", title: "new" });
    expect(heard.map((m) => m.title ?? m.type)).toEqual(["connected", "token", "new"]);
  });

  it("a gone note stays silent and is not subscribed again", async () => {
    const live = await connectedHub();
    const { heard } = view(live.hub, "n1");
    await settle();
    live.last().push({ type: "gone", note: "n1" });
    live.last().push({ type: "content", note: "n1", title: "late" });
    expect(live.hub.stateOf("note", "n1")).toBe("gone");
    live.last().end(1006);
    await live.clock.advance(3_000);
    live.last().accept();
    await settle();
    expect(live.last().sent).toEqual([]);
    expect(heard.map((m) => m.type)).toEqual(["connected", "gone"]);
    expect(view(live.hub, "n1").item.send({ type: "claim" })).toBe(false);
  });

  it("send names the item and works only while subscribed; inject stays local", async () => {
    const live = fakeLive();
    const first = view(live.hub, "n1");
    const second = view(live.hub, "n1");
    await settle();
    expect(first.item.send({ type: "claim" })).toBe(false);
    live.last().accept();
    await settle();
    expect(first.item.send({ type: "claim" })).toBe(true);
    first.item.inject({ type: "content", note: "n1", title: "mine" });
    expect(live.last().sent).toEqual([
      { type: "sub", note: "n1" },
      { type: "claim", note: "n1" },
    ]);
    expect(first.heard.at(-1)).toEqual({ type: "content", note: "n1", title: "mine" });
    expect(second.heard.map((m) => m.type)).toEqual(["connected"]);
    first.item.leave();
    expect(first.item.send({ type: "release" })).toBe(false);
  });
});

describe("LiveHub subscribing", () => {
  it("after reconnecting each open note subscribes again with its last known revision", async () => {
    const live = await connectedHub();
    let known = 3;
    view(live.hub, "n1", { revision: () => known });
    view(live.hub, "n2");
    await settle();
    expect(live.sent()).toEqual([
      { type: "sub", note: "n1", rev: 3 },
      { type: "sub", note: "n2" },
    ]);
    known = 9;
    live.last().end(4401);
    await live.clock.advance(0);
    live.last().accept();
    await settle();
    expect(live.connections).toHaveLength(2);
    expect(live.last().token).toBe("t2");
    expect(live.last().sent).toEqual([
      { type: "sub", note: "n1", rev: 9 },
      { type: "sub", note: "n2" },
    ]);
  });

  it("on a drop the global listeners and the entries hear disconnected and entries go idle", async () => {
    const live = await connectedHub();
    const { heard } = view(live.hub, "n1");
    await settle();
    const old = live.last();
    old.end(1006);
    expect(live.hub.stateOf("note", "n1")).toBe("idle");
    expect(heard.map((m) => m.type)).toEqual(["connected", "disconnected"]);
    expect(live.global.map((m) => m.type)).toEqual(["connected", "disconnected"]);
  });

  it.each<[string, (live: Awaited<ReturnType<typeof connectedHub>>, item: LiveItem) => void]>([
    ["the view leaves", (_live, item) => item.leave()],
    ["the socket drops", (live) => live.last().end(1006)],
  ])("a sub waiting for prepare is not sent when %s meanwhile", async (_name, interrupt) => {
    const live = await connectedHub();
    const saving = deferred();
    const { item } = view(live.hub, "n1", { prepare: () => saving.promise });
    await settle();
    interrupt(live, item);
    saving.resolve();
    await settle();
    expect(live.connections[0]?.sent).toEqual([]);
  });

  it("a failing prepare does not keep the sub from being sent", async () => {
    const live = await connectedHub();
    view(live.hub, "n1", { prepare: () => Promise.reject(new Error("save failed")) });
    await settle();
    expect(live.sent()).toEqual([{ type: "sub", note: "n1" }]);
  });

  it("a reconnect during prepare sends one sub, from the newest attempt", async () => {
    const live = await connectedHub();
    const saves = [deferred(), deferred()];
    let calls = 0;
    view(live.hub, "n1", { prepare: () => saves[calls++]?.promise, revision: () => calls });
    await settle();
    live.last().end(4401);
    await live.clock.advance(0);
    live.last().accept();
    await settle();
    saves[0]?.resolve();
    await settle();
    expect(live.last().sent).toEqual([]);
    saves[1]?.resolve();
    await settle();
    expect(live.last().sent).toEqual([{ type: "sub", note: "n1", rev: 2 }]);
  });
});

describe("LiveHub dispatch", () => {
  it.each<[string, LiveMessage, "global" | "entry" | "dropped"]>([
    [
      "a note event (record member)",
      { type: "note", event: "created", note: { id: "n1" } },
      "global",
    ],
    ["a note update", { type: "note", event: "updated", id: "n1", fields: {} }, "global"],
    ["a Space deleted", { type: "gone", space: "s1" }, "global"],
    ["a document event", { type: "document", event: "updated", document: { id: "d1" } }, "global"],
    ["an annotation event", { type: "annotation", event: "deleted", document_id: "d1" }, "global"],
    ["latest", { type: "latest", version: "0.4.0" }, "global"],
    ["content of the open note", { type: "content", note: "n1", title: "t" }, "entry"],
    ["gone of the open note", { type: "gone", note: "n1" }, "entry"],
    ["content of another note", { type: "content", note: "n2", title: "t" }, "dropped"],
    ["token of a document not open", { type: "token", document: "d9", holder: null }, "dropped"],
  ])("%s goes to the %s listeners", async (_name, message, where) => {
    const live = await connectedHub();
    const { heard } = view(live.hub, "n1");
    await settle();
    live.global.length = 0;
    heard.length = 0;
    live.last().push(message);
    expect([live.global.length > 0, heard.length > 0]).toEqual([
      where === "global",
      where === "entry",
    ]);
  });

  it("a listener added while connected hears connected in a microtask, not before", async () => {
    const live = await connectedHub();
    const heard: string[] = [];
    const stop = live.hub.listen((message) => heard.push(message.type));
    expect(heard).toEqual([]);
    await settle();
    expect(heard).toEqual(["connected"]);
    stop();
    live.last().push({ type: "calendar" });
    expect(heard).toEqual(["connected"]);
    expect(live.connections).toHaveLength(1);
  });

  it("stop closes the socket for good and tells everyone disconnected", async () => {
    const live = await connectedHub();
    const { heard, item } = view(live.hub, "n1");
    await settle();
    live.hub.stop();
    expect(live.last().closedByClient).toBe(true);
    expect(live.global.map((m) => m.type)).toEqual(["connected", "disconnected"]);
    expect(heard.map((m) => m.type)).toEqual(["connected", "disconnected"]);
    live.hub.listen(() => {});
    live.hub.item("note", "n2").open();
    item.leave();
    await live.clock.advance(10_000);
    expect(live.connections).toHaveLength(1);
    live.hub.stop();
    expect(live.global.map((m) => m.type)).toEqual(["connected", "disconnected"]);
  });

  it("stop before any connection delivers nothing", async () => {
    const live = fakeLive();
    const heard: string[] = [];
    live.hub.listen((message) => heard.push(message.type));
    await settle();
    live.hub.stop();
    await live.clock.advance(10_000);
    expect(heard).toEqual([]);
    expect(live.last().closedByClient).toBe(true);
  });
});
