// The browser relay of the real app: a third-party WebSocket client (the npm ws package) let in
// or refused by its Origin, and the companion extension in Debian's Chromium opening a saved
// window as tabs grouped by name. Every page opened is served on loopback by the test.
import path from "node:path";
import type { Worker } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  extensionDir,
  extensionIds,
  launchChromium,
  type ExtensionBrowser,
} from "../harness/chromium.ts";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { browserWindows, windowWith as windowIn } from "./browser-windows.ts";
import { Pages } from "./pages.ts";
import { admitted, dial, relayPort } from "./relay-client.ts";

// What the tests use of the extension APIs, in an extension's service worker and in a page.
declare const chrome: {
  windows: { remove(id: number): Promise<void> };
  tabGroups: { query(query: object): Promise<{ title?: string }[]> };
  runtime: { sendMessage(id: string, message: unknown, reply: (answer: unknown) => void): void };
};

const probeDir = path.join(import.meta.dirname, "probe");
const origin = (id: string) => `chrome-extension://${id}`;
const SECRET = "relay secret of the test account";

describe("the browser relay", () => {
  let app: Desktop;
  let port: number;
  let pages: Pages;
  beforeAll(async () => {
    [app, pages] = await Promise.all([launchDesktop(), Pages.start()]);
    port = await waitFor("the relay", () => relayPort(origin(extensionIds[0]!)));
    await app.session.setScriptTimeout(60_000); // a wait for the extension outlasts the default
  });
  afterAll(async () => {
    await app?.stop();
    await pages?.stop();
  });

  describe("with a third-party WebSocket client", () => {
    it("lets nobody stay before a secret is set: the connection closes without a message", async () => {
      await app.invoke("relay_set_secret", { secret: null });
      const client = await admitted(port, origin(extensionIds[0]!));
      await client.closed;
      expect(client.messages).toEqual([]);
    });

    const origins: [string, string | null, boolean][] = [
      ["the first identifier", origin(extensionIds[0]!), true],
      ["the second identifier", origin(extensionIds[1]!), true],
      ["no Origin", null, false],
      ["the identifier in upper case", origin(extensionIds[0]!.toUpperCase()), false],
      ["a trailing slash", `${origin(extensionIds[0]!)}/`, false],
      ["another extension", origin("a".repeat(32)), false],
      ["a web page", "http://127.0.0.1:8787", false],
    ];
    for (const [name, header, allowed] of origins) {
      it(`${allowed ? "admits" : "refuses"} ${name}`, async () => {
        await app.invoke("relay_set_secret", { secret: SECRET });
        const dialled = await dial(port, header);
        if (!allowed) {
          expect(dialled.refused).toEqual({ status: 403, body: "origin not allowed" });
          return;
        }
        if (dialled.refused) throw new Error(`refused with ${dialled.refused.status}`);
        expect(await dialled.client.message(0)).toEqual({ type: "trovek-hello", secret: SECRET });
        await dialled.client.close();
      });
    }

    it("carries the app's requests to it and its answers back; ok must be the boolean true", async () => {
      await app.invoke("relay_set_secret", { secret: SECRET });
      const client = await admitted(port, origin(extensionIds[0]!));
      await client.message(0);
      const answers: [unknown, boolean][] = [
        [true, true],
        ["true", false],
        [1, false],
      ];
      for (const [i, [ok, expected]] of answers.entries()) {
        const urls = [pages.url(`request-${i}`)];
        const result = app.invoke<boolean>("relay_open_all", { urls });
        const request = (await client.message(i + 1)) as { requestId: number };
        expect(request).toEqual({ type: "open-all", urls, requestId: expect.any(Number) });
        client.send({ requestId: request.requestId, ok });
        expect(await result).toBe(expected);
      }
      await client.close();
      await waitFor("the relay to let the client go", async () =>
        (await app.invoke("relay_wait_connected", { timeoutMs: 0 })) === false ? true : null,
      );
    });
  });

  describe("with the extension in Chromium", () => {
    let chromium: ExtensionBrowser;
    let probe: Worker;
    beforeAll(async () => {
      // Started while nobody is signed in: the relay closes the extension's first connections.
      await app.invoke("relay_set_secret", { secret: null });
      chromium = await launchChromium([extensionDir, probeDir]);
      await chromium.worker("background.js", extensionIds[0]);
      probe = await chromium.worker("probe-worker.js");
    });
    afterAll(async () => {
      await chromium?.stop();
    });

    const windows = () => browserWindows(probe);
    const windowWith = (url: string) => windowIn(probe, url);

    it("connects once signed in, and opens a saved window as one window of tabs grouped by name", async () => {
      await app.invoke("relay_set_secret", { secret: SECRET });
      // It keeps trying, waiting longer each round: at most 30 seconds between rounds.
      expect(await app.invoke("relay_wait_connected", { timeoutMs: 45_000 })).toBe(true);
      const [a, b, c, d] = ["general", "paper", "notes", "draft"].map((n) => pages.url(n));
      const tabs = [
        { url: a, groupName: null },
        { url: b, groupName: "Reading" },
        { url: c, groupName: "Work" },
        { url: d, groupName: "Reading" },
      ];
      const link = { spaceId: "space-1", windowId: "window-1" };
      expect(await app.invoke("relay_open_general", { tabs, link })).toBe(true);

      const opened = await waitFor("the grouped window", () => windowWith(a));
      expect(opened.tabs).toEqual([
        { url: a, group: null },
        { url: b, group: "Reading" },
        { url: d, group: "Reading" },
        { url: c, group: "Work" },
      ]);
      const trovek = await chromium.worker("background.js", extensionIds[0]);
      const titles = await trovek.evaluate(async () =>
        (await chrome.tabGroups.query({})).map((group) => group.title).sort(),
      );
      expect(titles).toEqual(["Reading", "Work"]);
      await waitFor("the pages to load", async () =>
        ["/general", "/paper", "/notes", "/draft"].every((p) => pages.asked.includes(p)),
      );

      // The same saved window again, while it is open: brought to the front, not opened twice.
      const before = (await windows()).length;
      expect(await app.invoke("relay_open_general", { tabs, link })).toBe(true);
      const after = await windows();
      expect(after.length).toBe(before);
      expect(after.find((w) => w.id === opened.id)?.focused).toBe(true);

      // Once that window is closed, the saved window opens anew.
      await probe.evaluate((id) => chrome.windows.remove(id), opened.id);
      expect(await app.invoke("relay_open_general", { tabs, link })).toBe(true);
      const reopened = await waitFor("the window opened anew", () => windowWith(a));
      expect(reopened.id).not.toBe(opened.id);
      expect(reopened.tabs.map((tab) => tab.group)).toEqual([null, "Reading", "Reading", "Work"]);
    }, 90_000);

    it("opens a group's tabs in the focused window, and refuses addresses that are not web pages", async () => {
      const [e, f] = [pages.url("group-one"), pages.url("group-two")];
      expect(await app.invoke("relay_open_all", { urls: [e, f] })).toBe(true);
      const focused = await waitFor("the group's tabs", async () =>
        (await windows()).find((w) => w.focused && w.tabs.some((tab) => tab.url === f)),
      );
      expect(focused.tabs.map((tab) => tab.url)).toEqual(expect.arrayContaining([e, f]));

      const count = async () => (await windows()).flatMap((w) => w.tabs).length;
      const before = await count();
      for (const url of ["file:///etc/passwd", "javascript:alert(1)", "chrome://settings/"]) {
        expect(await app.invoke("relay_open_all", { urls: [pages.url("fine"), url] })).toBe(false);
      }
      expect(await count()).toBe(before);
      expect(pages.asked).not.toContain("/fine");
    });

    it("answers a page on an allowed address; a page elsewhere cannot reach it", async () => {
      const page = await chromium.context.newPage();
      const elsewhere = await Pages.start("127.0.0.2");
      try {
        await page.goto(pages.url("web-ui"));
        const ask = (message: unknown) =>
          page.evaluate(
            ([id, message]) =>
              new Promise((resolve) => chrome.runtime.sendMessage(id, message, resolve)),
            [extensionIds[0]!, message] as const,
          );
        const url = pages.url("from-the-page");
        expect(await ask({ type: "open-all", urls: [url] })).toEqual({ ok: true });
        await waitFor("the page's tab", async () => windowWith(url));
        expect(await ask({ type: "open-all", urls: ["file:///etc/passwd"] })).toEqual({
          ok: false,
          error: 'not a web address: "file:///etc/passwd"',
        });

        await page.goto(elsewhere.url("web-ui"));
        expect(
          await page.evaluate(
            () =>
              typeof (globalThis as { chrome?: Partial<typeof chrome> }).chrome?.runtime
                ?.sendMessage,
          ),
        ).toBe("undefined");
      } finally {
        await page.close();
        await elsewhere.stop();
      }
    });
  });
});
