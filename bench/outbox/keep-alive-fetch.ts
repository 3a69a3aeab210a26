// A `fetch` for the benchmark over one kept-alive HTTP/1.1 connection, writing each request to
// the socket in the call itself. Node's own fetch spends more time per request than the service
// does, and node:http's agent hands a request its socket only on the next tick; with the Node SQL
// bridge, whose answers are microtasks, a request sent ahead while a store operation runs would
// then wait for the whole operation. In the app neither holds: the host's SQL answers arrive as
// events, so a request made during a store operation leaves at once.

import net from "node:net";

interface Pending {
  resolve(response: Response): void;
  reject(error: unknown): void;
}

interface Head {
  status: number;
  statusText: string;
  headers: Headers;
  length: number;
}

const HEAD_END = Buffer.from("\r\n\r\n");

function parseHead(text: string): Head {
  const [statusLine = "", ...lines] = text.split("\r\n");
  const status = /^HTTP\/1\.[01] (\d{3}) ?(.*)$/.exec(statusLine);
  if (!status) throw new TypeError(`not an HTTP answer: ${statusLine}`);
  const headers = new Headers();
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon > 0) headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
  }
  const code = Number(status[1]);
  const empty = code === 204 || code === 304 || (code >= 100 && code < 200);
  const length = empty ? 0 : Number(headers.get("content-length") ?? NaN);
  if (!Number.isInteger(length) || length < 0) {
    throw new TypeError("the benchmark's HTTP client reads only answers with a Content-Length");
  }
  return { status: code, statusText: status[2] ?? "", headers, length };
}

export function keepAliveFetch(): { fetch: typeof fetch; close(): void } {
  let socket: net.Socket | null = null;
  let received: Buffer = Buffer.alloc(0);
  let head: Head | null = null;
  const waiting: Pending[] = [];

  const fail = (error: unknown) => {
    socket?.destroy();
    socket = null;
    received = Buffer.alloc(0);
    head = null;
    for (const pending of waiting.splice(0)) pending.reject(error);
  };

  // Answers come back in the order their requests went.
  const read = () => {
    for (;;) {
      if (!head) {
        const end = received.indexOf(HEAD_END);
        if (end < 0) return;
        head = parseHead(received.subarray(0, end).toString("latin1"));
        received = received.subarray(end + HEAD_END.length);
      }
      if (received.length < head.length) return;
      const body = Buffer.from(received.subarray(0, head.length));
      received = received.subarray(head.length);
      const { status, statusText, headers } = head;
      head = null;
      const pending = waiting.shift();
      if (!pending) throw new TypeError("an answer came that no request asked for");
      pending.resolve(new Response(body.length > 0 ? body : null, { status, statusText, headers }));
      // Requests sent behind this one on the closing connection get no answer.
      if (headers.get("connection")?.toLowerCase() === "close") {
        fail(new TypeError("fetch failed"));
        return;
      }
    }
  };

  const connect = (url: URL): net.Socket => {
    const made = net.connect({ host: url.hostname, port: Number(url.port || 80) });
    made.setNoDelay(true);
    made.on("data", (chunk: Buffer) => {
      received = received.length === 0 ? chunk : Buffer.concat([received, chunk]);
      try {
        read();
      } catch (error) {
        fail(error);
      }
    });
    const lost = () => {
      if (socket === made) fail(new TypeError("fetch failed"));
    };
    made.on("error", lost);
    made.on("close", lost);
    return made;
  };

  const send = (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(input instanceof Request ? input.url : String(input));
    if (url.protocol !== "http:") return Promise.reject(new TypeError("plain http only"));
    const method = (init.method ?? "GET").toUpperCase();
    // An answer to HEAD has a length but no body: the scenario never sends one.
    if (method === "HEAD") return Promise.reject(new TypeError("HEAD is not supported"));
    const body =
      init.body === undefined || init.body === null ? null : Buffer.from(String(init.body));
    const lines = [`${method} ${url.pathname}${url.search} HTTP/1.1`, `host: ${url.host}`];
    new Headers(init.headers).forEach((value, name) => lines.push(`${name}: ${value}`));
    if (body !== null || method === "POST" || method === "PUT" || method === "PATCH") {
      lines.push(`content-length: ${body?.length ?? 0}`);
    }
    return new Promise((resolve, reject) => {
      socket ??= connect(url);
      waiting.push({ resolve, reject });
      const message = Buffer.from(`${lines.join("\r\n")}\r\n\r\n`, "latin1");
      socket.write(body ? Buffer.concat([message, body]) : message);
    });
  };

  return {
    fetch: send as typeof fetch,
    close: () => {
      socket?.destroy();
      socket = null;
    },
  };
}
