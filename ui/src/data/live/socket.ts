// The one live socket of the page: connects with a fresh token, reconnects for the life of the
// page, and hands every parsed message (and `connected`/`disconnected`) to its listeners.

import { systemTimers, type Timers } from "../sync/outbox.ts";

/** A message from the service, or one of the local `connected`/`disconnected`. */
export interface LiveMessage {
  type: string;
  [member: string]: unknown;
}

export type LiveListener = (message: LiveMessage) => void;

/** What the socket needs of a WebSocket; the browser's and Node's `ws` both fit. */
export interface LiveConnection {
  readonly readyState: number;
  send(text: string): void;
  close(code?: number): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface LiveSocketOptions {
  path: string;
  /** The current access token; null (signed out) counts as a failure to get one. */
  token: () => Promise<string | null>;
  open: (path: string, token: string | null) => LiveConnection;
  timers?: Timers;
}

/** The close code with which the service refuses a token. */
export const TOKEN_REFUSED = 4401;
export const RETRY_MS = 3_000;

const OPEN = 1;

export const CONNECTED: LiveMessage = Object.freeze({ type: "connected" });
export const DISCONNECTED: LiveMessage = Object.freeze({ type: "disconnected" });

/** Calls every listener even when one throws; the failure surfaces on its own. */
export function deliver<T>(listeners: Iterable<(value: T) => void>, value: T): void {
  for (const listener of [...listeners]) {
    try {
      listener(value);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

function parse(data: unknown): LiveMessage | null {
  if (typeof data !== "string") return null;
  try {
    const message: unknown = JSON.parse(data);
    return typeof message === "object" &&
      message !== null &&
      !Array.isArray(message) &&
      typeof (message as LiveMessage).type === "string"
      ? (message as LiveMessage)
      : null;
  } catch {
    return null;
  }
}

export class LiveSocket {
  readonly #options: LiveSocketOptions;
  readonly #timers: Timers;
  readonly #listeners = new Set<LiveListener>();
  #wanted = false;
  #generation = 0;
  #socket: LiveConnection | null = null;
  #timer: unknown = null;
  /** Set when the last socket was refused its token before any message came. */
  #refusedInARow = false;

  constructor(options: LiveSocketOptions) {
    this.#options = options;
    this.#timers = options.timers ?? systemTimers;
  }

  /** Starts connecting, unless already wanted. */
  open(): void {
    if (this.#wanted) return;
    this.#wanted = true;
    void this.#connect();
  }

  /** Stops for good until the next `open`: no reconnect, the socket closed, its events ignored. */
  close(): void {
    this.#wanted = false;
    this.#generation += 1;
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
    const socket = this.#socket;
    this.#socket = null;
    this.#refusedInARow = false;
    if (socket) {
      try {
        socket.close();
      } catch {
        // Closing a socket that never opened may throw; it is dropped either way.
      }
    }
  }

  /** Writes the message when the socket is open; nothing is queued. */
  send(message: LiveMessage): boolean {
    const socket = this.#socket;
    if (!socket || socket.readyState !== OPEN) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  subscribe(listener: LiveListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #later(ms: number): void {
    const generation = this.#generation;
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      if (this.#wanted && generation === this.#generation) void this.#connect();
    }, ms);
  }

  async #connect(): Promise<void> {
    const generation = this.#generation;
    let token: string | null = null;
    try {
      token = await this.#options.token();
    } catch {
      token = null;
    }
    if (!this.#wanted || generation !== this.#generation) return;
    if (token === null) {
      // Without a token the service would refuse at once; asking again later avoids a busy loop.
      this.#later(RETRY_MS);
      return;
    }
    let socket: LiveConnection;
    try {
      socket = this.#options.open(this.#options.path, token);
    } catch {
      this.#later(RETRY_MS);
      return;
    }
    this.#socket = socket;
    const current = () => this.#socket === socket && generation === this.#generation;
    let heard = false;
    socket.onopen = () => {
      if (current()) deliver(this.#listeners, CONNECTED);
    };
    socket.onmessage = (event) => {
      if (!current()) return;
      const message = parse(event.data);
      if (!message) return;
      heard = true;
      deliver(this.#listeners, message);
    };
    socket.onerror = () => {
      // A close event always follows.
    };
    socket.onclose = (event) => {
      if (!current()) return;
      this.#socket = null;
      deliver(this.#listeners, DISCONNECTED);
      if (!this.#wanted || generation !== this.#generation) return;
      // A refused token is fetched afresh at once; when the fresh one is refused as well,
      // the next try waits like any other failure instead of spinning.
      const refused = event.code === TOKEN_REFUSED;
      const atOnce = refused && (heard || !this.#refusedInARow);
      this.#refusedInARow = refused && !heard;
      this.#later(atOnce ? 0 : RETRY_MS);
    };
  }
}
