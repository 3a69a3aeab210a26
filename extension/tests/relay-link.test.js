import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import {
  KEEP_ALIVE_MS,
  LONGEST_WAIT_MS,
  OPEN_TIMEOUT_MS,
  reconnectDelay,
  RelayLink,
} from "../lib/relay-link.js";

// A socket the test drives: it opens, delivers frames and closes when told.
class FakeSocket {
  constructor(port) {
    this.port = port;
    this.readyState = 0;
    this.sent = [];
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  deliver(message) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }
  close() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.();
  }
  send(text) {
    this.sent.push(JSON.parse(text));
  }
}

// Timers run only when the test moves the clock.
class Clock {
  constructor() {
    this.now = 0;
    this.timers = new Map();
    this.next = 0;
  }
  set = (fn, ms) => {
    this.timers.set(++this.next, { at: this.now + ms, fn });
    return this.next;
  };
  clear = (handle) => this.timers.delete(handle);
  advance(ms) {
    const until = this.now + ms;
    for (;;) {
      const due = [...this.timers]
        .filter(([, t]) => t.at <= until)
        .sort((a, b) => a[1].at - b[1].at);
      if (due.length === 0) break;
      const [handle, timer] = due[0];
      this.timers.delete(handle);
      this.now = timer.at;
      timer.fn();
    }
    this.now = until;
  }
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const hello = { type: "trovek-hello", secret: "s3cret" };
const openAll = (requestId, urls = ["https://a.example/"]) => ({
  type: "open-all",
  urls,
  requestId,
});

describe("the link to the relay", () => {
  let clock, sockets, answered, answer, link;
  beforeEach(() => {
    clock = new Clock();
    sockets = [];
    answered = [];
    answer = async (request) => {
      answered.push(request);
      return true;
    };
    link = new RelayLink({
      connect: (port) => {
        const socket = new FakeSocket(port);
        sockets.push(socket);
        return socket;
      },
      timers: clock,
      answer: (request) => answer(request),
    });
  });
  const ports = () => sockets.map((s) => s.port);
  const last = () => sockets.at(-1);

  it("tries the ports in order, then waits longer after each round that finds no relay", () => {
    link.start();
    for (let round = 1; round <= 3; round++) {
      for (let i = 0; i < 3; i++) {
        last().close(); // refused or nothing listening
        clock.advance(0);
      }
      assert.equal(sockets.length, round * 3);
      clock.advance(reconnectDelay(round) - 1);
      assert.equal(sockets.length, round * 3, `round ${round} waits its full delay`);
      clock.advance(1);
    }
    assert.deepEqual(ports().slice(0, 7), [8765, 8766, 8767, 8765, 8766, 8767, 8765]);
  });

  it("starts once: a second start while connecting or waiting opens nothing", () => {
    link.start();
    link.start();
    assert.equal(sockets.length, 1);
    last().close();
    link.start(); // waiting to try the next port
    clock.advance(0);
    assert.deepEqual(ports(), [8765, 8766]);
  });

  it("gives up on a port that never finishes the upgrade", () => {
    link.start();
    clock.advance(OPEN_TIMEOUT_MS);
    assert.equal(sockets[0].readyState, 3);
    clock.advance(0);
    assert.deepEqual(ports(), [8765, 8766]);
  });

  it("keeps the secret from the hello and answers requests with their id", async () => {
    link.start();
    last().open();
    last().deliver(hello);
    assert.equal(link.secret, "s3cret");
    last().deliver(openAll(0));
    last().deliver(openAll(1, ["https://b.example/"]));
    await settle();
    assert.deepEqual(answered, [
      { type: "open-all", urls: ["https://a.example/"] },
      { type: "open-all", urls: ["https://b.example/"] },
    ]);
    assert.deepEqual(last().sent, [
      { requestId: 0, ok: true },
      { requestId: 1, ok: true },
    ]);
  });

  it("answers ok false for a request it refuses or fails, and ignores what it cannot answer", async () => {
    answer = async () => {
      throw new Error("No window with id: 3.");
    };
    link.start();
    last().open();
    last().deliver(hello);
    last().deliver(openAll(5, ["javascript:alert(1)"]));
    last().deliver(openAll(6));
    last().deliver(openAll("7"));
    last().deliver("not json");
    await settle();
    assert.deepEqual(last().sent, [
      { requestId: 5, ok: false, error: 'not a web address: "javascript:alert(1)"' },
      { requestId: 6, ok: false, error: "No window with id: 3." },
    ]);
  });

  it("ignores requests before the hello", async () => {
    link.start();
    last().open();
    last().deliver(openAll(0));
    await settle();
    assert.deepEqual(answered, []);
    assert.deepEqual(last().sent, []);
    assert.equal(link.admitted, false);
  });

  it("moves on when the relay closes without a hello (nobody signed in), then is admitted", () => {
    link.start();
    last().open();
    last().close();
    clock.advance(0);
    assert.deepEqual(ports(), [8765, 8766]);
    last().open();
    last().deliver(hello);
    assert.equal(link.admitted, true);
  });

  it("sends keep-alives while admitted, and stops with the connection", () => {
    link.start();
    last().open();
    last().deliver(hello);
    clock.advance(KEEP_ALIVE_MS * 2);
    assert.deepEqual(last().sent, [{ type: "keep-alive" }, { type: "keep-alive" }]);
    const first = last();
    first.readyState = 1; // still writable, but the link has let it go
    first.onclose();
    clock.advance(KEEP_ALIVE_MS * 2);
    assert.equal(first.sent.length, 2);
  });

  it("after an admitted connection ends: forgets the secret, starts again at the first port at once", () => {
    link.start();
    last().close();
    clock.advance(0);
    last().open(); // found on 8766
    last().deliver(hello);
    last().close();
    assert.equal(link.secret, null);
    clock.advance(0);
    assert.deepEqual(ports(), [8765, 8766, 8765]);
  });

  it("a reply to a request whose connection has closed is not sent on the new one", async () => {
    let finish;
    answer = () => new Promise((resolve) => (finish = resolve));
    link.start();
    last().open();
    last().deliver(hello);
    last().deliver(openAll(3));
    const first = last();
    first.close();
    clock.advance(0);
    last().open();
    last().deliver(hello);
    finish(true);
    await settle();
    assert.deepEqual(first.sent, []);
    assert.deepEqual(last().sent, []);
  });
});

describe("reconnection delays", () => {
  const cases = [
    [0, 0],
    [1, 1000],
    [2, 2000],
    [5, 16_000],
    [6, LONGEST_WAIT_MS],
    [50, LONGEST_WAIT_MS],
  ];
  for (const [rounds, ms] of cases) {
    it(`after ${rounds} failed rounds: ${ms} ms`, () => assert.equal(reconnectDelay(rounds), ms));
  }
});
