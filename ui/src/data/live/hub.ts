// Multiplexes the live socket: global listeners get the events about changes made elsewhere,
// and note (or document) channels are shared by every view that shows the same item, with one
// subscription on the socket whatever the number of views.

import {
  CONNECTED,
  DISCONNECTED,
  deliver,
  type LiveListener,
  type LiveMessage,
  type LiveSocket,
} from "./socket.ts";

export type LiveKind = "note" | "document";

export interface LiveHooks {
  /** Awaited before each `sub` (the editor saves its unsent text first); failures are ignored. */
  prepare?: () => unknown;
  /** The revision the view already has; sent as `rev`. */
  revision?: () => number | null | undefined;
  /** False drops a channel message before the listeners see it. */
  accept?: (message: LiveMessage) => boolean;
}

export type EntryState = "idle" | "subscribing" | "subscribed" | "gone";

interface Entry {
  kind: LiveKind;
  id: string;
  users: number;
  handles: Set<LiveItem>;
  hooks: LiveHooks;
  state: EntryState;
  /** Bumped to invalidate a subscription in progress. */
  attempt: number;
  /** A note channel after `sub`, until its first `token`. */
  awaitingToken: boolean;
}

const keyOf = (kind: string, id: string) => `${kind}:${id}`;

/** The channel a message is addressed to: its text member `note`, else `document`. */
function addressOf(message: LiveMessage): [LiveKind, string] | null {
  if (typeof message.note === "string") return ["note", message.note];
  if (typeof message.document === "string") return ["document", message.document];
  return null;
}

export class LiveHub {
  readonly #socket: LiveSocket;
  readonly #global = new Set<LiveListener>();
  readonly #entries = new Map<string, Entry>();
  #unsubscribe: (() => void) | null = null;
  #connected = false;
  #stopped = false;

  constructor(socket: LiveSocket) {
    this.#socket = socket;
  }

  get connected(): boolean {
    return this.#connected;
  }

  /**
   * Listens to `connected`, `disconnected` and every message not addressed to a channel.
   * A listener added while connected hears `connected` right away.
   */
  listen(listener: LiveListener): () => void {
    this.#global.add(listener);
    this.#start();
    if (this.#connected) {
      queueMicrotask(() => {
        if (this.#connected && this.#global.has(listener)) deliver([listener], CONNECTED);
      });
    }
    return () => this.#global.delete(listener);
  }

  item(kind: LiveKind, id: string): LiveItem {
    return new LiveItem(this, kind, id);
  }

  /** Closes the socket for good (sign-out); every listener hears `disconnected` if it was up. */
  stop(): void {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#socket.close();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    if (this.#connected) this.#take(DISCONNECTED);
  }

  /** The entry's state, for the views that show it and for tests; undefined when absent. */
  stateOf(kind: LiveKind, id: string): EntryState | undefined {
    return this.#entries.get(keyOf(kind, id))?.state;
  }

  #start(): void {
    if (this.#unsubscribe || this.#stopped) return;
    this.#unsubscribe = this.#socket.subscribe((message) => this.#take(message));
    this.#socket.open();
  }

  // Used by LiveItem.

  join(handle: LiveItem, hooks: LiveHooks | undefined): void {
    const key = keyOf(handle.kind, handle.id);
    let entry = this.#entries.get(key);
    if (!entry) {
      entry = {
        kind: handle.kind,
        id: handle.id,
        users: 0,
        handles: new Set(),
        hooks: {},
        state: "idle",
        attempt: 0,
        awaitingToken: false,
      };
      this.#entries.set(key, entry);
    }
    entry.users += 1;
    entry.handles.add(handle);
    if (hooks) entry.hooks = hooks;
    this.#start();
    if (entry.state === "idle" && this.#connected) void this.#subscribeEntry(entry);
  }

  /** Detaches the handle now; its use of the channel ends when `done` settles. */
  part(handle: LiveItem, done: Promise<unknown>): void {
    const entry = this.#entries.get(keyOf(handle.kind, handle.id));
    if (!entry) return;
    entry.handles.delete(handle);
    const release = () => {
      entry.users -= 1;
      if (entry.users > 0) return;
      entry.attempt += 1;
      if (entry.state === "subscribed") {
        this.#socket.send({ type: "unsub", [entry.kind]: entry.id });
      }
      entry.state = "idle";
      const key = keyOf(entry.kind, entry.id);
      if (this.#entries.get(key) === entry) this.#entries.delete(key);
    };
    done.then(release, release);
  }

  sendFor(handle: LiveItem, message: LiveMessage): boolean {
    const entry = this.#entries.get(keyOf(handle.kind, handle.id));
    if (!entry || entry.state !== "subscribed") return false;
    return this.#socket.send({ ...message, [entry.kind]: entry.id });
  }

  async #subscribeEntry(entry: Entry): Promise<void> {
    entry.state = "subscribing";
    entry.attempt += 1;
    const attempt = entry.attempt;
    try {
      await entry.hooks.prepare?.();
    } catch {
      // The channel is wanted all the same.
    }
    if (attempt !== entry.attempt || entry.state !== "subscribing" || !this.#connected) return;
    const sub: LiveMessage = { type: "sub", [entry.kind]: entry.id };
    const rev = entry.hooks.revision?.();
    if (rev !== undefined && rev !== null) sub.rev = rev;
    entry.state = "subscribed";
    entry.awaitingToken = entry.kind === "note";
    this.#toEntry(entry, CONNECTED);
    this.#socket.send(sub);
  }

  #toEntry(entry: Entry, message: LiveMessage): void {
    for (const handle of [...entry.handles]) handle.inject(message);
  }

  #take(message: LiveMessage): void {
    if (message === CONNECTED) {
      this.#connected = true;
      deliver(this.#global, message);
      for (const entry of this.#entries.values()) {
        if (entry.state !== "gone") void this.#subscribeEntry(entry);
      }
      return;
    }
    if (message === DISCONNECTED) {
      this.#connected = false;
      deliver(this.#global, message);
      for (const entry of this.#entries.values()) {
        if (entry.state === "gone") continue;
        entry.state = "idle";
        entry.attempt += 1;
        this.#toEntry(entry, message);
      }
      return;
    }
    const address = addressOf(message);
    if (!address) {
      deliver(this.#global, message);
      return;
    }
    const entry = this.#entries.get(keyOf(...address));
    if (!entry || entry.state !== "subscribed") return;
    let delivered = message;
    if (message.type === "gone") entry.state = "gone";
    else if (message.type === "token") entry.awaitingToken = false;
    else if (message.type === "content" && entry.awaitingToken) {
      // The note as of subscribing, not a fresh edit.
      delivered = { ...message, catchUp: true };
    }
    if (entry.hooks.accept && !entry.hooks.accept(delivered)) return;
    this.#toEntry(entry, delivered);
  }
}

/** One view's handle on a shared channel. */
export class LiveItem {
  readonly kind: LiveKind;
  readonly id: string;
  readonly #hub: LiveHub;
  readonly #listeners = new Set<LiveListener>();
  #opened = false;
  #left = false;

  constructor(hub: LiveHub, kind: LiveKind, id: string) {
    this.#hub = hub;
    this.kind = kind;
    this.id = id;
  }

  /** Joins the channel (once per handle); subscribes when it is idle and the socket is up. */
  open(hooks?: LiveHooks): void {
    if (this.#opened || this.#left) return;
    this.#opened = true;
    this.#hub.join(this, hooks);
  }

  /** Stops hearing at once; the channel is let go when `done` settles (after a last save). */
  leave(done: Promise<unknown> = Promise.resolve()): void {
    if (!this.#opened || this.#left) return;
    this.#left = true;
    this.#hub.part(this, done);
  }

  /** Hears the channel's messages and its `connected`/`disconnected`; kept across open and leave. */
  subscribe(listener: LiveListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Sends on the channel, naming the item, only while subscribed. */
  send(message: LiveMessage): boolean {
    if (!this.#opened || this.#left) return false;
    return this.#hub.sendFor(this, message);
  }

  /** Hands a message to this handle's listeners only, without the network. */
  inject(message: LiveMessage): void {
    deliver(this.#listeners, message);
  }
}
