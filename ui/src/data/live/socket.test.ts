import { describe, expect, it } from "vitest";
import { LiveSocket, type LiveMessage } from "./socket.ts";
import { ManualClock, fakeLive, settle } from "./testing.ts";

/** A socket that is open, with everything it delivered. */
async function openSocket(options: Parameters<typeof fakeLive>[0] = {}) {
  const live = fakeLive(options);
  const heard: LiveMessage[] = [];
  live.socket.subscribe((message) => heard.push(message));
  live.socket.open();
  await settle();
  return { ...live, heard };
}

describe("LiveSocket connecting", () => {
  it.each<[string, () => Promise<string | null>]>([
    ["the token lookup fails", () => Promise.reject(new Error("no network"))],
    ["there is no session", async () => null],
  ])("asks for the token again after 3 s when %s", async (_name, failing) => {
    let calls = 0;
    const live = await openSocket({
      token: () => (++calls === 1 ? failing() : Promise.resolve("fresh")),
    });
    expect(live.connections).toHaveLength(0);
    await live.clock.advance(2_999);
    expect(live.connections).toHaveLength(0);
    await live.clock.advance(1);
    expect(live.connections.map((c) => [c.path, c.token])).toEqual([["/live?origin=me", "fresh"]]);
  });

  it("tries again after 3 s when the socket cannot even be made", async () => {
    let made = 0;
    const clock = new ManualClock();
    const socket = new LiveSocket({
      path: "/live",
      token: async () => "t",
      open: () => {
        made += 1;
        throw new Error("bad address");
      },
      timers: clock,
    });
    socket.open();
    await settle();
    expect(made).toBe(1);
    await clock.advance(2_999);
    expect(made).toBe(1);
    await clock.advance(1);
    expect(made).toBe(2);
  });

  it("delivers connected on open, every parsed message, and disconnected on close", async () => {
    const live = await openSocket();
    const socket = live.last();
    socket.accept();
    socket.push({ type: "latest", version: "0.4.0" });
    socket.push("not json");
    socket.push("[1, 2]");
    socket.push('{"no":"type"}');
    socket.push({ type: "calendar", origin: "o" });
    socket.end(1006);
    expect(live.heard).toEqual([
      { type: "connected" },
      { type: "latest", version: "0.4.0" },
      { type: "calendar", origin: "o" },
      { type: "disconnected" },
    ]);
  });

  it("one failing listener does not keep the others from hearing", async () => {
    const live = fakeLive();
    const heard: string[] = [];
    live.socket.subscribe(() => {
      throw new Error("listener fault");
    });
    live.socket.subscribe((message) => heard.push(message.type));
    const surfaced = new Promise<unknown>((resolve) => {
      const original = globalThis.queueMicrotask;
      globalThis.queueMicrotask = (run) => {
        globalThis.queueMicrotask = original;
        try {
          run();
        } catch (error) {
          resolve(error);
        }
      };
    });
    live.socket.open();
    await settle();
    live.last().accept();
    expect(heard).toEqual(["connected"]);
    expect(await surfaced).toEqual(new Error("listener fault"));
  });
});

describe("LiveSocket reconnecting", () => {
  it.each<[string, number, number]>([
    ["a refused token (4401) at once", 4401, 0],
    ["an abnormal close (1006) after 3 s", 1006, 3_000],
    ["a normal close (1000) after 3 s", 1000, 3_000],
    ["a slow socket dropped (1008) after 3 s", 1008, 3_000],
  ])("reconnects after %s", async (_name, code, delay) => {
    const live = await openSocket();
    live.last().accept();
    live.last().push({ type: "latest", version: "1" });
    live.last().end(code);
    if (delay > 0) {
      await live.clock.advance(delay - 1);
      expect(live.connections).toHaveLength(1);
    }
    await live.clock.advance(1);
    await live.clock.advance(0);
    expect(live.connections.map((c) => c.token)).toEqual(["t1", "t2"]);
  });

  it("a fresh token refused at once as well waits 3 s instead of spinning", async () => {
    const live = await openSocket();
    live.last().end(4401);
    await live.clock.advance(0);
    expect(live.connections).toHaveLength(2);
    live.last().end(4401);
    await live.clock.advance(2_999);
    expect(live.connections).toHaveLength(2);
    await live.clock.advance(1);
    expect(live.connections).toHaveLength(3);
    // Once a socket has lived, a refusal reconnects at once again.
    live.last().accept();
    live.last().push({ type: "latest", version: "1" });
    live.last().end(4401);
    await live.clock.advance(0);
    expect(live.connections).toHaveLength(4);
  });

  it("close cancels a waiting reconnect and does not deliver disconnected", async () => {
    const live = await openSocket();
    live.last().accept();
    live.last().end(1006);
    live.socket.close();
    await live.clock.advance(10_000);
    expect(live.connections).toHaveLength(1);
    expect(live.heard.map((m) => m.type)).toEqual(["connected", "disconnected"]);
  });

  it("close while the token is being fetched opens nothing", async () => {
    let release: (token: string) => void = () => {};
    const live = fakeLive({ token: () => new Promise((resolve) => (release = resolve)) });
    live.socket.open();
    live.socket.close();
    release("late");
    await live.clock.advance(10_000);
    expect(live.connections).toHaveLength(0);
  });

  it("ignores the events of a socket that has been replaced", async () => {
    const live = await openSocket();
    const first = live.last();
    first.accept();
    live.socket.close();
    live.socket.open();
    await settle();
    const second = live.last();
    expect(first.closedByClient).toBe(true);
    expect(second).not.toBe(first);
    first.push({ type: "calendar" });
    first.end(4401);
    await live.clock.advance(10_000);
    expect(live.connections).toHaveLength(2);
    expect(live.heard.map((m) => m.type)).toEqual(["connected"]);
  });

  it("open while already wanted starts no second socket", async () => {
    const live = await openSocket();
    live.socket.open();
    await settle();
    expect(live.connections).toHaveLength(1);
  });
});

describe("LiveSocket send", () => {
  it("writes JSON only while the socket is open, and queues nothing", async () => {
    const live = await openSocket();
    const message = { type: "sub", note: "n1" };
    expect(live.socket.send(message)).toBe(false);
    live.last().accept();
    expect(live.socket.send(message)).toBe(true);
    live.last().end(1006);
    expect(live.socket.send({ type: "claim", note: "n1" })).toBe(false);
    await live.clock.advance(3_000);
    live.last().accept();
    expect(live.connections[0]?.sent).toEqual([message]);
    expect(live.last().sent).toEqual([]);
  });
});
