// A WebSocket client of the app's relay (the npm ws package), for tests and the benchmark: it
// dials with the Origin given and tells whether it was refused, or what it received.
import WebSocket from "ws";
import { waitFor } from "../harness/processes.ts";

const RELAY_PORTS = [8765, 8766, 8767];

export type Dialled =
  { refused: { status: number; body: string } } | { refused: null; client: RelayClient };

export class RelayClient {
  readonly messages: unknown[] = [];
  readonly closed: Promise<void>;

  constructor(readonly socket: WebSocket) {
    socket.on("message", (data, binary) => {
      if (!binary) this.messages.push(JSON.parse(String(data)));
    });
    this.closed = new Promise((resolve) => socket.once("close", () => resolve()));
  }

  /** The n-th message received (from 0), once it has come. */
  message(n: number): Promise<unknown> {
    return waitFor(`relay message ${n}`, async () => this.messages[n]);
  }

  send(message: unknown) {
    this.socket.send(JSON.stringify(message));
  }

  close(): Promise<void> {
    this.socket.close();
    return this.closed;
  }
}

/** Opens a connection to the relay on `port` with that Origin header (none when null). */
export function dial(port: number, origin: string | null): Promise<Dialled> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}`, origin === null ? {} : { origin });
    socket.once("unexpected-response", (_request, response) => {
      let body = "";
      response.on("data", (chunk) => (body += String(chunk)));
      response.on("end", () => {
        resolve({ refused: { status: response.statusCode ?? 0, body } });
        socket.terminate();
      });
    });
    socket.once("open", () => resolve({ refused: null, client: new RelayClient(socket) }));
    socket.once("error", reject);
  });
}

/** Dials and expects to be let in. */
export async function admitted(port: number, origin: string): Promise<RelayClient> {
  const dialled = await dial(port, origin);
  if (dialled.refused) throw new Error(`the relay refused ${origin}: ${dialled.refused.status}`);
  return dialled.client;
}

/** The port the app's relay listens on: the first of its ports that lets `origin` in. */
export async function relayPort(origin: string): Promise<number> {
  for (const port of RELAY_PORTS) {
    const dialled = await dial(port, origin).catch(() => null);
    if (dialled && !dialled.refused) {
      await dialled.client.close();
      return port;
    }
  }
  throw new Error(`no relay answers on ${RELAY_PORTS.join(", ")}`);
}
