// A `fetch` for the benchmark over one kept-alive node:http connection. Node's own fetch spends
// more time per request than the service does (about three times node:http's cost here), which
// would make every figure a measure of Node's fetch rather than of the outbox; the page's fetch
// is the web view's, not Node's.

import http from "node:http";

export function keepAliveFetch(): { fetch: typeof fetch; close(): void } {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const send = (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(input instanceof Request ? input.url : String(input));
    const body = init.body === undefined || init.body === null ? null : String(init.body);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name] = value));
    if (body !== null) headers["content-length"] = String(Buffer.byteLength(body));
    return new Promise((resolve, reject) => {
      const request = http.request(
        url,
        { method: init.method ?? "GET", headers, agent },
        (answer) => {
          const chunks: Buffer[] = [];
          answer.on("data", (chunk: Buffer) => chunks.push(chunk));
          answer.on("error", reject);
          answer.on("end", () => {
            const status = answer.statusCode ?? 0;
            const empty = status === 204 || status === 304;
            const names = new Headers();
            for (const [name, value] of Object.entries(answer.headers)) {
              if (typeof value === "string") names.set(name, value);
            }
            resolve(
              new Response(empty ? null : Buffer.concat(chunks), {
                status,
                statusText: answer.statusMessage ?? "",
                headers: names,
              }),
            );
          });
        },
      );
      request.on("error", () => reject(new TypeError("fetch failed")));
      request.end(body ?? undefined);
    });
  };
  return { fetch: send as typeof fetch, close: () => agent.destroy() };
}
