import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeHost } from "../../../tests/support/fake-host.ts";
import { EXTENSION_IDS } from "../config.ts";
import { askExtension, extensionStatus, openAll, openGeneral } from "./requests.ts";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const TABS = [
  { url: "https://a.test/", groupName: null },
  { url: "https://b.test/", groupName: "Reading" },
];
const LINK = { spaceId: "s1", windowId: "w1" };

/** A host whose commands answer in turn from the lists given (a thrown text rejects). */
function hostAnswering(answers: Record<string, unknown[]>) {
  const host = fakeHost();
  for (const [command, list] of Object.entries(answers)) {
    const left = [...list];
    host.handlers.set(command, () => {
      const next = left.shift();
      if (typeof next === "string" && next.startsWith("throw:")) throw next.slice(6);
      return next;
    });
  }
  host.install();
  return host;
}

describe("relay requests in the desktop host", () => {
  it.each<[string, Record<string, unknown[]>, string[], boolean]>([
    [
      "the extension is connected: one request, no wake",
      { relay_open_general: [true] },
      ["relay_open_general"],
      true,
    ],
    [
      "Chrome was closed: woken, waited for, asked again",
      { relay_open_general: [false, true], wake_browser: [true], relay_wait_connected: [true] },
      ["relay_open_general", "wake_browser", "relay_wait_connected", "relay_open_general"],
      true,
    ],
    [
      "Chrome is open without the extension: one quick failure",
      { relay_open_general: [false], wake_browser: [false] },
      ["relay_open_general", "wake_browser"],
      false,
    ],
    [
      "the woken browser's extension never connects: no second try",
      { relay_open_general: [false], wake_browser: [true], relay_wait_connected: [false] },
      ["relay_open_general", "wake_browser", "relay_wait_connected"],
      false,
    ],
    [
      "a failing first call counts as a refusal and still wakes",
      {
        relay_open_general: ["throw:relay absent", true],
        wake_browser: [true],
        relay_wait_connected: [true],
      },
      ["relay_open_general", "wake_browser", "relay_wait_connected", "relay_open_general"],
      true,
    ],
    [
      "a failing wake answers false",
      { relay_open_general: [false], wake_browser: ["throw:no browser found"] },
      ["relay_open_general", "wake_browser"],
      false,
    ],
    [
      "a second answer that is not the boolean true is a refusal",
      { relay_open_general: [false, "true"], wake_browser: [true], relay_wait_connected: [true] },
      ["relay_open_general", "wake_browser", "relay_wait_connected", "relay_open_general"],
      false,
    ],
    [
      "a truthy first answer other than true is a refusal",
      { relay_open_general: [1], wake_browser: [false] },
      ["relay_open_general", "wake_browser"],
      false,
    ],
  ])("%s", async (_, answers, commands, result) => {
    const host = hostAnswering(answers);
    await expect(openGeneral(TABS, LINK)).resolves.toBe(result);
    expect(host.commands()).toEqual(commands);
  });

  it("passes the tabs and link, waits 10 seconds for the woken browser, and opens all by URL", async () => {
    const host = hostAnswering({
      relay_open_general: [false, true],
      relay_open_all: [true],
      wake_browser: [true],
      relay_wait_connected: [true],
    });
    await openGeneral(TABS);
    await openAll(["https://a.test/"]);
    expect(host.calls.map(({ command, args }) => [command, args])).toEqual([
      ["relay_open_general", { tabs: TABS, link: null }],
      ["wake_browser", {}],
      ["relay_wait_connected", { timeoutMs: 10_000 }],
      ["relay_open_general", { tabs: TABS, link: null }],
      ["relay_open_all", { urls: ["https://a.test/"] }],
    ]);
  });
});

type Reply = (answer?: unknown) => void;

/** chrome.runtime as a Chrome page sees it; `answer` decides per identifier what happens. */
function chromeRuntime(
  answer: (id: string, reply: Reply, runtime: { lastError?: unknown }) => void,
) {
  const runtime: { lastError?: unknown; sendMessage: ReturnType<typeof vi.fn> } = {
    sendMessage: vi.fn((id: string, _message: unknown, reply: Reply) => answer(id, reply, runtime)),
  };
  vi.stubGlobal("chrome", { runtime });
  return runtime;
}

/** Answers like a missing extension: the callback at once, with lastError set while it runs. */
function missing(reply: Reply, runtime: { lastError?: unknown }) {
  runtime.lastError = { message: "Could not establish connection. Receiving end does not exist." };
  reply(undefined);
  delete runtime.lastError;
}

describe("relay requests from a Chrome page", () => {
  const [first, second] = EXTENSION_IDS as [string, string];

  it("tries the second identifier when the first one's extension is not installed", async () => {
    const runtime = chromeRuntime((id, reply, rt) => {
      if (id === first) missing(reply, rt);
      else reply({ ok: true });
    });
    await expect(openGeneral(TABS, LINK)).resolves.toBe(true);
    expect(runtime.sendMessage.mock.calls.map(([id, message]) => [id, message])).toEqual([
      [first, { type: "open-general", tabs: TABS, link: LINK }],
      [second, { type: "open-general", tabs: TABS, link: LINK }],
    ]);
  });

  it("waits 6 seconds for each identifier of an extension that never answers, then refuses", async () => {
    vi.useFakeTimers();
    const replies: Reply[] = [];
    chromeRuntime((_id, reply) => void replies.push(reply));
    let result: boolean | undefined;
    void openAll(["https://a.test/"]).then((answer) => (result = answer));
    await vi.advanceTimersByTimeAsync(6_000);
    expect(replies).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(5_999);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBe(false);
    // A callback after its time-out changes nothing.
    replies[0]?.({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(result).toBe(false);
  });

  it.each<[string, unknown, boolean]>([
    ["ok as the boolean true", { ok: true }, true],
    ["ok as the text true", { ok: "true" }, false],
    ["ok as 1", { ok: 1 }, false],
    ["ok false", { ok: false }, false],
    ["no ok", { done: true }, false],
  ])("an answer with %s", async (_, answer, result) => {
    chromeRuntime((_id, reply) => reply(answer));
    await expect(openAll(["https://a.test/"])).resolves.toBe(result);
  });

  it("the first answer ends the attempts, even a refusal", async () => {
    const runtime = chromeRuntime((_id, reply) => reply({ ok: false }));
    await expect(openAll(["https://a.test/"])).resolves.toBe(false);
    expect(runtime.sendMessage).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (id: string, reply: Reply) => void]>([
    [
      "sending throws",
      (id, reply) => {
        if (id === first) throw new Error("Invalid extension id");
        reply({ ok: true });
      },
    ],
    [
      "the first gives an empty answer",
      (id, reply) => reply(id === first ? undefined : { ok: true }),
    ],
  ])("moves on to the next identifier when %s", async (_, answer) => {
    chromeRuntime(answer);
    await expect(askExtension({ type: "open-all", urls: [] })).resolves.toEqual({ ok: true });
  });

  it("without runtime messaging (the tablet's page) refuses at once", async () => {
    vi.useFakeTimers();
    await expect(openAll(["https://a.test/"])).resolves.toBe(false);
    vi.stubGlobal("chrome", { runtime: {} });
    await expect(askExtension({ type: "open-all", urls: [] })).resolves.toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the extension's status", () => {
  it.each<[string, unknown, string]>([
    ["the relay has a connection", true, "connected"],
    ["the relay has none", false, "missing"],
    ["the relay answers something else", null, "missing"],
    ["the host fails", "throw:relay absent", "unknown"],
  ])("in the host, when %s, is %s", async (_, answer, status) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = hostAnswering({ relay_wait_connected: [answer] });
    await expect(extensionStatus()).resolves.toBe(status);
    expect(host.calls).toEqual([{ command: "relay_wait_connected", args: { timeoutMs: 0 } }]);
  });

  it("is unknown outside the host", async () => {
    await expect(extensionStatus()).resolves.toBe("unknown");
  });
});
