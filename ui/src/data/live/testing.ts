// Fakes for the live tests: a clock moved by hand and sockets driven by the test.

import type { Timers } from "../sync/outbox.ts";
import { LiveHub } from "./hub.ts";
import { LiveSocket, type LiveConnection, type LiveMessage } from "./socket.ts";

/** Timers that fire only when the test moves the clock. */
export class ManualClock implements Timers {
  now = 0;
  #next = 0;
  #pending = new Map<number, { at: number; run: () => void }>();

  setTimeout(run: () => void, ms: number): unknown {
    const handle = ++this.#next;
    this.#pending.set(handle, { at: this.now + ms, run });
    return handle;
  }

  clearTimeout(handle: unknown): void {
    this.#pending.delete(handle as number);
  }

  /** Moves the clock, running what falls due in time order; settles promises after each. */
  async advance(ms: number): Promise<void> {
    const until = this.now + ms;
    for (;;) {
      await settle();
      const due = [...this.#pending.entries()]
        .filter(([, timer]) => timer.at <= until)
        .sort((a, b) => a[1].at - b[1].at || a[0] - b[0])[0];
      if (!due) break;
      this.#pending.delete(due[0]);
      this.now = due[1].at;
      due[1].run();
    }
    this.now = until;
    await settle();
  }
}

/** Lets every promise chain that is ready run to its end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

export class FakeConnection implements LiveConnection {
  readyState = 0;
  readonly sent: LiveMessage[] = [];
  closedByClient = false;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;

  constructor(
    readonly path: string,
    readonly token: string | null,
  ) {}

  send(text: string): void {
    if (this.readyState !== 1) throw new Error("send on a socket that is not open");
    this.sent.push(JSON.parse(text) as LiveMessage);
  }

  close(): void {
    this.closedByClient = true;
    this.readyState = 3;
  }

  // The service's side.

  accept(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  push(message: LiveMessage | string): void {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }

  end(code: number): void {
    this.readyState = 3;
    this.onerror?.({});
    this.onclose?.({ code });
  }
}

/** A hub over a socket whose connections the test plays; tokens are "t1", "t2", … */
export function fakeLive(options: { token?: () => Promise<string | null> } = {}) {
  const clock = new ManualClock();
  const connections: FakeConnection[] = [];
  let tokens = 0;
  const socket = new LiveSocket({
    path: "/live?origin=me",
    token: options.token ?? (async () => `t${++tokens}`),
    open: (path, token) => {
      const connection = new FakeConnection(path, token);
      connections.push(connection);
      return connection;
    },
    timers: clock,
  });
  const hub = new LiveHub(socket);
  return {
    clock,
    socket,
    hub,
    connections,
    /** The newest connection. */
    last(): FakeConnection {
      const connection = connections.at(-1);
      if (!connection) throw new Error("no connection was opened");
      return connection;
    },
  };
}
