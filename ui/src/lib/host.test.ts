import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (payload: unknown) => void;

/** A stand-in for the channel the desktop host's user script defines. */
function fakeHost(label = "main") {
  const handlers = new Map<string, Set<Handler>>();
  const replies = new Map<string, (args: Record<string, unknown>) => unknown>();
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    const reply = replies.get(cmd);
    if (!reply) return null;
    return reply(args);
  });
  const channel = {
    label,
    invoke,
    on(event: string, handler: Handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  return {
    channel,
    invoke,
    replies,
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    handlerCount: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

async function loadBridge() {
  vi.resetModules();
  return import("./host.ts");
}

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("in a plain browser", () => {
  beforeEach(() => vi.stubGlobal("window", {}));

  it("reports no host and no window label", async () => {
    const host = await loadBridge();
    expect(host.inDesktopHost()).toBe(false);
    expect(host.windowLabel()).toBeNull();
  });

  it.each([
    ["invoke", (h: typeof import("./host.ts")) => h.invoke("focus_main_window")],
    ["invokeRaw", (h: typeof import("./host.ts")) => h.invokeRaw("kept_write", "x")],
    ["invokeBytes", (h: typeof import("./host.ts")) => h.invokeBytes("kept_read", {})],
    ["listen", (h: typeof import("./host.ts")) => h.listen("pill-show", () => {})],
  ])("%s rejects with a clear error and sends nothing", async (_name, call) => {
    const host = await loadBridge();
    await expect(call(host)).rejects.toThrow(/needs the Trovek desktop app/);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("inside the desktop host", () => {
  let fake: ReturnType<typeof fakeHost>;

  beforeEach(() => {
    fake = fakeHost("back-pill");
    vi.stubGlobal("window", { __TROVEK__: fake.channel });
  });

  it("knows the host and the window label", async () => {
    const host = await loadBridge();
    expect(host.inDesktopHost()).toBe(true);
    expect(host.windowLabel()).toBe("back-pill");
  });

  it("invokes a command with its named arguments and resolves with the result", async () => {
    fake.replies.set("relay_wait_connected", (args) => args["timeoutMs"] === 500);
    const host = await loadBridge();
    await expect(host.invoke("relay_wait_connected", { timeoutMs: 500 })).resolves.toBe(true);
    expect(fake.invoke).toHaveBeenCalledWith("relay_wait_connected", { timeoutMs: 500 });
  });

  it.each([
    ["a plain string", "no browser found"],
    ["wrapped in an Error, as WebKit does", new Error("no browser found")],
  ])("rejects with the host's error text given as %s", async (_name, failure) => {
    fake.replies.set("wake_browser", () => Promise.reject(failure));
    const host = await loadBridge();
    await expect(host.invoke("wake_browser")).rejects.toBe("no browser found");
  });

  it("sends a raw body with its headers through the scheme", async () => {
    fetchMock.mockResolvedValue(new Response(null, { status: 204 }));
    const host = await loadBridge();
    const bytes = new Uint8Array([1, 2, 3]);
    await expect(
      host.invokeRaw("kept_write", bytes, { "x-dir": "docs", "x-name": "a.pdf" }),
    ).resolves.toBeUndefined();
    expect(fetchMock).toHaveBeenCalledWith("trovek://localhost/__ipc/kept_write", {
      method: "POST",
      body: bytes,
      headers: { "x-dir": "docs", "x-name": "a.pdf" },
    });
  });

  it("parses a JSON answer to a raw-body command", async () => {
    fetchMock.mockResolvedValue(new Response('{"ok":true}'));
    const host = await loadBridge();
    await expect(host.invokeRaw("kept_write", "x")).resolves.toEqual({ ok: true });
  });

  it("reads raw bytes with JSON arguments", async () => {
    fetchMock.mockResolvedValue(new Response(new Uint8Array([0, 255, 7])));
    const host = await loadBridge();
    const bytes = await host.invokeBytes("kept_read", { dir: "docs", name: "a.pdf" });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 255, 7]);
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe("trovek://localhost/__ipc/kept_read");
    expect(init?.body).toBe('{"dir":"docs","name":"a.pdf"}');
  });

  it.each([
    ["invokeRaw", (h: typeof import("./host.ts")) => h.invokeRaw("kept_write", "x")],
    ["invokeBytes", (h: typeof import("./host.ts")) => h.invokeBytes("kept_read", {})],
  ])("%s rejects with exactly the error text of a failed answer", async (_name, call) => {
    fetchMock.mockResolvedValue(new Response("missing", { status: 404 }));
    const host = await loadBridge();
    await expect(call(host)).rejects.toBe("missing");
  });

  it("subscribes once per event however many handlers listen", async () => {
    const host = await loadBridge();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await host.listen("pill-show", (p) => first.push(p));
    const stopSecond = await host.listen("pill-show", (p) => second.push(p));
    const subscribeCalls = () =>
      fake.invoke.mock.calls.filter(([cmd]) => cmd === "plugin:event|listen");
    expect(subscribeCalls()).toEqual([["plugin:event|listen", { event: "pill-show" }]]);

    fake.emit("pill-show", "icon");
    expect(first).toEqual(["icon"]);
    expect(second).toEqual(["icon"]);

    await stopFirst();
    fake.emit("pill-show", "full");
    expect(first).toEqual(["icon"]);
    expect(second).toEqual(["icon", "full"]);
    expect(fake.invoke).not.toHaveBeenCalledWith("plugin:event|unlisten", expect.anything());

    await stopSecond();
    expect(fake.invoke).toHaveBeenLastCalledWith("plugin:event|unlisten", { event: "pill-show" });
    expect(fake.handlerCount("pill-show")).toBe(0);
  });

  it("leaves nothing behind when the host refuses the subscription, and can retry", async () => {
    fake.replies.set("plugin:event|listen", () => Promise.reject("unknown event"));
    const host = await loadBridge();
    await expect(host.listen("nope", () => {})).rejects.toBe("unknown event");
    expect(fake.handlerCount("nope")).toBe(0);

    fake.replies.delete("plugin:event|listen");
    const seen: unknown[] = [];
    await host.listen("nope", (p) => seen.push(p));
    fake.emit("nope", 1);
    expect(seen).toEqual([1]);
  });
});

describe("optional native features", () => {
  beforeEach(() => vi.stubGlobal("window", { __TROVEK__: fakeHost().channel }));

  it.each([
    ["alerts_clear is not available in this build", true],
    ["set_pill_style is not allowed from the back-pill window", false],
    ["command alerts_clear not found", false],
    ["The system's secret store isn't available", false],
    [new Error("alerts_clear is not available in this build"), false],
    [undefined, false],
  ])("tells a build without the feature from %s", async (failure, absent) => {
    const host = await loadBridge();
    expect(host.isNotAvailable(failure)).toBe(absent);
  });

  it("resolves with nothing when the build lacks the feature, as the host answers it", async () => {
    const fake = fakeHost();
    fake.replies.set("set_pill_style", () =>
      Promise.reject(new Error("set_pill_style is not available in this build")),
    );
    vi.stubGlobal("window", { __TROVEK__: fake.channel });
    const host = await loadBridge();
    await expect(
      host.ifAvailable(host.invoke("set_pill_style", { style: "off" })),
    ).resolves.toBeUndefined();
  });

  it("passes answers and every other failure through", async () => {
    const host = await loadBridge();
    await expect(host.ifAvailable(Promise.resolve(true))).resolves.toBe(true);
    await expect(host.ifAvailable(Promise.reject("no browser found"))).rejects.toBe(
      "no browser found",
    );
  });
});
