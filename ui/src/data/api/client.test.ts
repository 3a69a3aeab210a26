import { afterEach, describe, expect, it, vi } from "vitest";
import {
  inOrder,
  startServer,
  type Reply,
  type TestServer,
} from "../../../tests/support/http-server.ts";
import { testClient } from "../../../tests/support/api-client.ts";
import { isOffline, isRefusal, statusOf } from "./errors.ts";
import type { SessionSource } from "./transport.ts";

const ORIGIN = "0b7c1c9e-origin";

let server: TestServer | undefined;

afterEach(async () => {
  await server?.close();
  server = undefined;
});

function fakeSession(token: string | null = "token-1", refreshed: string | null = "token-2") {
  let current = token;
  const session = {
    accessToken: vi.fn(async () => current),
    refreshSession: vi.fn(async () => {
      current = refreshed;
      return refreshed !== null;
    }),
    lastReportedToken: () => current,
  } satisfies SessionSource;
  return session;
}

async function serve(handler: (r: { method: string; url: string }) => Reply) {
  server = await startServer(handler);
  return server;
}

interface ClientOptions {
  desktop?: boolean;
  session?: SessionSource;
  sleep?: (ms: number) => Promise<void>;
  fetch?: typeof fetch;
  WebSocket?: typeof WebSocket;
}

function clientFor(target: { url: string }, options: ClientOptions = {}) {
  const desktop = options.desktop ?? true;
  return testClient(target.url, {
    clientId: desktop ? "desktop/0.3.7" : null,
    originId: ORIGIN,
    retryLimit: desktop ? 0 : 3,
    session: options.session ?? fakeSession(),
    ...(options.sleep ? { sleep: options.sleep } : {}),
    ...(options.fetch ? { fetch: options.fetch } : {}),
    ...(options.WebSocket ? { WebSocket: options.WebSocket } : {}),
  });
}

async function failureOf(promise: Promise<unknown>): Promise<Record<string, unknown>> {
  try {
    await promise;
  } catch (error) {
    return error as Record<string, unknown>;
  }
  throw new Error("expected a failure");
}

describe("answers", () => {
  it.each<[string, Reply, unknown]>([
    ["a 204 gives null", { status: 204 }, null],
    ["a 200 gives the parsed body", { body: { id: "n1", title: "A" } }, { id: "n1", title: "A" }],
  ])("%s", async (_name, reply, expected) => {
    const api = clientFor(await serve(() => reply));
    await expect(api.del("/notes/n1")).resolves.toEqual(expected);
  });

  it.each<
    [string, Reply, { message: string; status: number; detail: string | null; code: string | null }]
  >([
    [
      "404 with detail",
      { status: 404, body: { detail: "Note not found." } },
      { message: "Note not found.", status: 404, detail: "Note not found.", code: null },
    ],
    [
      "502 HTML page",
      { status: 502, headers: { "Content-Type": "text/html" }, body: "<html>bad</html>" },
      { message: "502 Bad Gateway", status: 502, detail: null, code: null },
    ],
    [
      "500 JSON without detail",
      { status: 500, body: { error: "boom" } },
      { message: "500 Internal Server Error", status: 500, detail: null, code: null },
    ],
    [
      "400 with a non-text detail",
      { status: 400, body: { detail: [{ loc: "title" }] } },
      { message: "400 Bad Request", status: 400, detail: null, code: null },
    ],
    [
      "424 with a code",
      { status: 424, body: { detail: "Upload it again.", code: "piece_missing" } },
      {
        message: "Upload it again.",
        status: 424,
        detail: "Upload it again.",
        code: "piece_missing",
      },
    ],
    [
      "409 with a code that is not text",
      { status: 409, body: { detail: "Moved.", code: 7 } },
      { message: "Moved.", status: 409, detail: "Moved.", code: null },
    ],
  ])("an error answer (%s) becomes the error object", async (_name, reply, expected) => {
    const api = clientFor(await serve(() => reply));
    const error = await failureOf(api.get("/notes/n1"));
    expect({
      message: error["message"],
      status: error["status"],
      detail: error["detail"],
      code: error["code"],
    }).toEqual(expected);
  });

  it("a 2xx body that is not JSON fails without a status, so it counts as offline", async () => {
    const api = clientFor(await serve(() => ({ body: "<html>portal</html>" })));
    const error = await failureOf(api.get("/spaces"));
    expect(statusOf(error)).toBeUndefined();
    expect(isOffline(error)).toBe(true);
  });
});

describe("headers", () => {
  it("sends the token, the client id and JSON bodies; caller headers win", async () => {
    const target = await serve(() => ({ body: {} }));
    const api = clientFor(target);
    await api.post("/spaces", { id: "s1" });
    await api.request("/spaces", { headers: { "X-Trovek-Client": "other/1" } });
    const [first, second] = target.requests;
    expect(first?.headers["authorization"]).toBe("Bearer token-1");
    expect(first?.headers["x-trovek-client"]).toBe("desktop/0.3.7");
    expect(first?.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(first?.body.toString() ?? "")).toEqual({ id: "s1" });
    expect(second?.headers["x-trovek-client"]).toBe("other/1");
  });

  it("sends neither token nor client id when signed out in a plain browser", async () => {
    const target = await serve(() => ({ body: {} }));
    await clientFor(target, { desktop: false, session: fakeSession(null) }).get("/spaces");
    expect(target.requests[0]?.headers["authorization"]).toBeUndefined();
    expect(target.requests[0]?.headers["x-trovek-client"]).toBeUndefined();
  });
});

describe("retries without a response", () => {
  it("in a plain browser, three failures then success make four calls waiting 300/600/900 ms", async () => {
    const target = await serve(inOrder("drop", "drop", "drop", { body: { ok: true } }));
    const waits: number[] = [];
    const api = clientFor(target, { desktop: false, sleep: async (ms) => void waits.push(ms) });
    await expect(api.get("/spaces")).resolves.toEqual({ ok: true });
    expect(target.requests).toHaveLength(4);
    expect(waits).toEqual([300, 600, 900]);
  });

  it("in a plain browser, a fourth failure is thrown without a status", async () => {
    const target = await serve(() => "drop");
    const api = clientFor(target, { desktop: false });
    const error = await failureOf(api.get("/spaces"));
    expect(target.requests).toHaveLength(4);
    expect(isOffline(error)).toBe(true);
  });

  it("inside the desktop host the first failure is thrown at once", async () => {
    const target = await serve(inOrder("drop", { body: {} }));
    const sleep = vi.fn(async () => {});
    const error = await failureOf(clientFor(target, { sleep }).get("/spaces"));
    expect(target.requests).toHaveLength(1);
    expect(sleep).not.toHaveBeenCalled();
    expect(statusOf(error)).toBeUndefined();
  });

  it("an aborted request is not tried again", async () => {
    const target = await serve(() => ({ body: {} }));
    const controller = new AbortController();
    controller.abort();
    const api = clientFor(target, { desktop: false });
    const error = await failureOf(api.request("/auth/me", { signal: controller.signal }));
    expect(error["name"]).toBe("AbortError");
    expect(target.requests).toHaveLength(0);
  });
});

describe("401", () => {
  it("two 401 answers in a row trigger exactly one refresh", async () => {
    const target = await serve(() => ({ status: 401, body: { detail: "Token expired." } }));
    const session = fakeSession();
    const error = await failureOf(clientFor(target, { session }).get("/spaces"));
    expect(session.refreshSession).toHaveBeenCalledOnce();
    expect(target.requests).toHaveLength(2);
    expect(error["status"]).toBe(401);
  });

  it("a refreshed session repeats the request with the new token", async () => {
    const target = await serve(inOrder({ status: 401 }, { body: { id: "s1" } }));
    await expect(clientFor(target).get("/spaces/s1")).resolves.toEqual({ id: "s1" });
    expect(target.requests.map((r) => r.headers["authorization"])).toEqual([
      "Bearer token-1",
      "Bearer token-2",
    ]);
  });

  it("a refresh without a session gives the 401 at once", async () => {
    const target = await serve(() => ({ status: 401 }));
    const error = await failureOf(
      clientFor(target, { session: fakeSession("token-1", null) }).get("/spaces"),
    );
    expect(error["status"]).toBe(401);
    expect(target.requests).toHaveLength(1);
  });
});

describe("outdated state", () => {
  const outdated = (url: string): Reply => ({
    status: 503,
    body: { detail: "Update Trovek.", update_required: true, update_url: url },
  });

  it("the first update_required wins and listeners hear it once", async () => {
    const target = await serve(inOrder(outdated("https://a.example/get"), outdated("https://b")));
    const api = clientFor(target);
    const before = vi.fn();
    const watched = vi.fn();
    api.onOutdated(before);
    api.outdated.subscribe(watched);

    const error = await failureOf(api.get("/spaces"));
    expect(error["status"]).toBe(503);
    await failureOf(api.get("/spaces"));

    expect(api.outdated.get()).toEqual({ url: "https://a.example/get" });
    expect(before).toHaveBeenCalledOnce();
    expect(before).toHaveBeenCalledWith({ url: "https://a.example/get" });
    expect(watched).toHaveBeenCalledOnce();

    const after = vi.fn();
    api.onOutdated(after);
    expect(after).toHaveBeenCalledWith({ url: "https://a.example/get" });
  });

  it("a 503 without update_required leaves the state alone", async () => {
    const api = clientFor(await serve(() => ({ status: 503, body: { detail: "Maintenance." } })));
    await failureOf(api.get("/spaces"));
    expect(api.outdated.get()).toBeNull();
  });
});

describe("error classification", () => {
  it.each<[number | undefined, boolean, boolean]>([
    [undefined, false, true],
    [400, true, false],
    [401, false, false],
    [403, true, false],
    [404, true, false],
    [408, false, false],
    [409, true, false],
    [429, false, false],
    [499, true, false],
    [500, false, true],
    [503, false, true],
  ])("status %s: refusal %s, offline %s", (status, refusal, offline) => {
    const error = status === undefined ? new TypeError("fetch failed") : { status };
    expect(isRefusal(error)).toBe(refusal);
    expect(isOffline(error)).toBe(offline);
  });
});

describe("patchNoteOnLeave", () => {
  it("sends one keep-alive PATCH with the last reported token and the origin", async () => {
    const target = await serve(() => ({ body: {} }));
    const api = clientFor(target, { session: fakeSession("last-token") });
    api.patchNoteOnLeave("n1", { title: "T", content: "<p>x</p>" });
    await vi.waitFor(() => expect(target.requests).toHaveLength(1));
    const [request] = target.requests;
    expect([request?.method, request?.url]).toEqual(["PATCH", "/notes/n1"]);
    expect(request?.headers["authorization"]).toBe("Bearer last-token");
    expect(request?.headers["x-trovek-client"]).toBe("desktop/0.3.7");
    expect(JSON.parse(request?.body.toString() ?? "")).toEqual({
      title: "T",
      content: "<p>x</p>",
      origin: ORIGIN,
    });
  });

  it.each<[string, typeof fetch]>([
    ["a rejected request", async () => Promise.reject(new TypeError("fetch failed"))],
    [
      "a request that throws at once",
      () => {
        throw new TypeError("keepalive body too large");
      },
    ],
  ])("ignores %s", async (_name, failingFetch) => {
    const api = clientFor({ url: "http://127.0.0.1:9" }, { fetch: failingFetch });
    expect(() => api.patchNoteOnLeave("n1", { title: "T" })).not.toThrow();
    // An unhandled rejection would fail the run after this tick.
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
});

describe("openLive", () => {
  function recordingSocket() {
    const opened: { url: string; protocols: unknown }[] = [];
    const Socket = function (this: unknown, url: string, protocols?: unknown) {
      opened.push({ url, protocols });
    } as unknown as typeof WebSocket;
    return { opened, Socket };
  }

  it.each<[string, boolean, string, string | null, string, unknown]>([
    [
      "desktop, path with a query",
      true,
      "/live?origin=o1",
      "tok",
      "ws://h:1/live?origin=o1&client=desktop%2F0.3.7",
      ["trovek.bearer", "tok"],
    ],
    ["desktop, bare path", true, "/live", null, "ws://h:1/live?client=desktop%2F0.3.7", undefined],
    [
      "plain browser",
      false,
      "/live?origin=o1",
      "tok",
      "ws://h:1/live?origin=o1",
      ["trovek.bearer", "tok"],
    ],
  ])("%s", (_name, desktop, path, token, url, protocols) => {
    const { opened, Socket } = recordingSocket();
    const api = clientFor({ url: "http://h:1" }, { desktop, WebSocket: Socket });
    api.openLive(path, token);
    expect(opened).toEqual([{ url, protocols }]);
  });

  it("the live path carries this page's origin id", () => {
    expect(clientFor({ url: "http://h:1" }).livePath).toBe(
      `/live?origin=${encodeURIComponent(ORIGIN)}`,
    );
  });
});
