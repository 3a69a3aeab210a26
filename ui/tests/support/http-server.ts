// A small scriptable HTTP server on loopback (port 0) for tests of network clients.

import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface Recorded {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

/** An answer, or "drop" to cut the connection without one. */
export type Reply =
  | "drop"
  | {
      status?: number;
      statusText?: string;
      headers?: Record<string, string>;
      /** Objects are sent as JSON. */
      body?: string | Buffer | object;
    };

export interface TestServer {
  url: string;
  /** Every request but CORS preflights, in arrival order. */
  requests: Recorded[];
  close(): Promise<void>;
}

export async function startServer(
  handler: (request: Recorded) => Reply | Promise<Reply>,
): Promise<TestServer> {
  const requests: Recorded[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", async () => {
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
      res.setHeader("Access-Control-Allow-Headers", "*");
      if (req.method === "OPTIONS") {
        res.writeHead(204).end();
        return;
      }
      const recorded = {
        method: req.method ?? "",
        url: req.url ?? "",
        headers: req.headers,
        body: Buffer.concat(chunks),
      };
      requests.push(recorded);
      const reply = await handler(recorded);
      if (reply === "drop") {
        req.socket.destroy();
        return;
      }
      const { status = 200, statusText, headers = {}, body } = reply;
      let payload: string | Buffer | undefined;
      if (typeof body === "string" || Buffer.isBuffer(body)) payload = body;
      else if (body !== undefined) {
        payload = JSON.stringify(body);
        headers["Content-Type"] ??= "application/json";
      }
      res.writeHead(status, statusText, headers).end(payload);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** A handler that gives the replies in order and then repeats the last one. */
export function inOrder(...replies: Reply[]): () => Reply {
  let next = 0;
  return () => replies[Math.min(next++, replies.length - 1)] ?? { status: 500 };
}
