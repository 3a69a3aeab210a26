// Upload progress exists only in a real browser, so storagePut runs here in Chromium,
// on the source modules served by Vite's dev server, against a local storage stand-in.

import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startServer, type TestServer } from "../support/http-server.ts";
import { launchChromium } from "./harness.ts";

let browser: Browser;
let vite: ViteDevServer;
let storage: TestServer;

beforeAll(async () => {
  vite = await createServer({
    configFile: resolve(import.meta.dirname, "../../vite.config.ts"),
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    logLevel: "silent",
  });
  await vite.listen();
  storage = await startServer(() => ({ status: 200 }));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await storage?.close();
  await vite?.close();
});

it("storagePut reports bytes sent as the upload goes, up to the whole body", async () => {
  const page = await browser.newPage();
  await page.goto(vite.resolvedUrls?.local[0] ?? "");
  const size = 8 * 1024 * 1024;
  const url = `${storage.url}/bucket/d1`;
  // Page-side code goes as text: the test runner rewrites dynamic imports in this file.
  const seen = (await page.evaluate(`(async () => {
    const { ApiClient } = await import("/src/data/api/client.ts");
    const api = new ApiClient({
      baseUrl: "http://127.0.0.1:9",
      webSocketBase: "ws://127.0.0.1:9",
      clientId: null,
      originId: "o",
      retryLimit: 0,
      session: {
        accessToken: async () => null,
        refreshSession: async () => false,
        lastReportedToken: () => null,
      },
    });
    const sent = [];
    await api.storagePut(
      { url: ${JSON.stringify(url)}, headers: { "x-kind": "doc" } },
      new Uint8Array(${size}),
      (n) => sent.push(n),
    );
    return sent;
  })()`)) as number[];
  expect(seen.length).toBeGreaterThan(0);
  expect(seen.at(-1)).toBe(size);
  expect(seen).toEqual([...seen].sort((a, b) => a - b));
  const [request] = storage.requests;
  expect(request?.headers["x-kind"]).toBe("doc");
  expect(request?.body.length).toBe(size);
});
