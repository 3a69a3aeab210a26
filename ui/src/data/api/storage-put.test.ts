// @vitest-environment happy-dom
// Upload progress needs a real browser; tests/browser covers it.
import { afterEach, describe, expect, it } from "vitest";
import { startServer, type Reply, type TestServer } from "../../../tests/support/http-server.ts";
import { testClient } from "../../../tests/support/api-client.ts";

let server: TestServer | undefined;

afterEach(async () => {
  await server?.close();
  server = undefined;
});

// Through XMLHttpRequest as in the app, and through fetch where there is none (Node).
describe.each([
  ["XMLHttpRequest", () => testClient("http://127.0.0.1:9")],
  ["fetch", () => testClient("http://127.0.0.1:9", { XMLHttpRequest: null })],
])("storagePut through %s", (_way, client) => {
  it("PUTs the bytes with every header of the target and nothing of the service's own", async () => {
    server = await startServer(() => ({ status: 200 }));
    const bytes = new Uint8Array([37, 80, 68, 70]);
    await client().storagePut(
      {
        url: `${server.url}/bucket/d1?sig=abc`,
        headers: { "x-upsert": "true", "Content-Type": "application/pdf" },
      },
      bytes,
    );
    const [request] = server.requests;
    expect([request?.method, request?.url]).toEqual(["PUT", "/bucket/d1?sig=abc"]);
    expect(request?.headers["x-upsert"]).toBe("true");
    expect(request?.headers["content-type"]).toBe("application/pdf");
    expect(request?.headers["authorization"]).toBeUndefined();
    expect(request?.headers["x-trovek-client"]).toBeUndefined();
    expect([...(request?.body ?? [])]).toEqual([...bytes]);
  });

  it.each<[string, Reply, { message: string; status: number | undefined; storage: boolean }]>([
    [
      "a refusal",
      { status: 403, body: "expired" },
      { message: "Storage refused the upload (403)", status: 403, storage: true },
    ],
    [
      "a server failure",
      { status: 500 },
      { message: "Storage refused the upload (500)", status: 500, storage: true },
    ],
    [
      "a cut connection",
      "drop",
      { message: "The upload was cut off", status: undefined, storage: false },
    ],
  ])("%s fails in its own form", async (_name, reply, expected) => {
    const target = await startServer(() => reply);
    server = target;
    const failure = await client()
      .storagePut({ url: `${target.url}/bucket/d1` }, new Uint8Array([1]))
      .then(
        () => null,
        (error: { message: string; status?: number; storage: boolean }) => error,
      );
    expect(
      failure && { message: failure.message, status: failure.status, storage: failure.storage },
    ).toEqual(expected);
  });
});
