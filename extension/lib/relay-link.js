// The extension's side of the app's relay: a WebSocket to 127.0.0.1 on the first of the relay's
// ports that admits it, the secret from the relay's hello, the answers to its requests, and
// reconnection when the app is away, not signed in yet, or gone.

import { readRelayFrame } from "./requests.js";

export const RELAY_PORTS = [8765, 8766, 8767];
/** The relay never answers these; they keep the extension's service worker running. */
export const KEEP_ALIVE_MS = 20_000;
/** A port that accepts but never finishes the upgrade is given up after this long. */
export const OPEN_TIMEOUT_MS = 5_000;
export const LONGEST_WAIT_MS = 30_000;

/** The wait before the next round of ports after `failedRounds` rounds in a row found no relay. */
export function reconnectDelay(failedRounds) {
  if (failedRounds <= 0) return 0;
  return Math.min(1000 * 2 ** (failedRounds - 1), LONGEST_WAIT_MS);
}

const OPEN = 1; // WebSocket.OPEN

export class RelayLink {
  /**
   * connect(port): a WebSocket (or one like it) to the relay on that port.
   * timers: {set(fn, ms) → handle, clear(handle)}.
   * answer(request): a promise of whether the request was carried out.
   */
  constructor({ connect, timers, answer, ports = RELAY_PORTS }) {
    this.connectTo = connect;
    this.timers = timers;
    this.answer = answer;
    this.ports = ports;
    this.socket = null;
    this.retry = null;
    this.keepAlive = null;
    this.failedRounds = 0;
    /** The relay secret from the hello of the open connection; null until the relay admits us. */
    this.secret = null;
  }

  /** Whether the relay has admitted this extension on the open connection. */
  get admitted() {
    return this.secret !== null;
  }

  /** Connects unless connected, connecting or waiting to retry. */
  start() {
    if (this.socket === null && this.retry === null) this.attempt(0);
  }

  attempt(portIndex) {
    this.retry = null;
    const socket = this.connectTo(this.ports[portIndex]);
    this.socket = socket;
    const giveUp = this.timers.set(() => socket.close(), OPEN_TIMEOUT_MS);
    socket.onopen = () => this.timers.clear(giveUp);
    socket.onmessage = (event) => {
      if (this.socket === socket && typeof event.data === "string")
        this.received(socket, event.data);
    };
    socket.onclose = () => {
      this.timers.clear(giveUp);
      if (this.socket === socket) this.closed(portIndex);
    };
  }

  received(socket, text) {
    const frame = readRelayFrame(text);
    if (frame.kind === "hello") {
      this.secret = frame.secret;
      this.failedRounds = 0;
      if (this.keepAlive === null) {
        this.keepAlive = this.timers.set(() => this.sendKeepAlive(socket), KEEP_ALIVE_MS);
      }
      return;
    }
    // Before the hello nothing comes from the relay; whatever does is not its request.
    if (frame.kind !== "request" || !this.admitted) return;
    const { requestId } = frame;
    if (frame.error) {
      send(socket, { requestId, ok: false, error: frame.error });
      return;
    }
    this.answer(frame.request).then(
      (ok) => send(socket, { requestId, ok: ok === true }),
      (e) => send(socket, { requestId, ok: false, error: String(e?.message ?? e) }),
    );
  }

  sendKeepAlive(socket) {
    this.keepAlive = null;
    if (this.socket !== socket) return;
    send(socket, { type: "keep-alive" });
    this.keepAlive = this.timers.set(() => this.sendKeepAlive(socket), KEEP_ALIVE_MS);
  }

  closed(portIndex) {
    const wasAdmitted = this.admitted;
    this.socket = null;
    this.secret = null;
    if (this.keepAlive !== null) this.timers.clear(this.keepAlive);
    this.keepAlive = null;
    if (wasAdmitted) {
      // The app quit or dropped us: look for it again from the first port at once.
      this.retry = this.timers.set(() => this.attempt(0), 0);
    } else if (portIndex + 1 < this.ports.length) {
      // Refused, not there, or not signed in (closed without a hello): the next port.
      this.retry = this.timers.set(() => this.attempt(portIndex + 1), 0);
    } else {
      this.failedRounds += 1;
      this.retry = this.timers.set(() => this.attempt(0), reconnectDelay(this.failedRounds));
    }
  }
}

function send(socket, message) {
  if (socket.readyState === OPEN) socket.send(JSON.stringify(message));
}
