import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { startForeignSite, type ForeignSite } from "./foreign-page.ts";

const NOT_OWN_PAGE = "host commands are only answered for the app's own pages";

describe("the desktop shell", () => {
  let app: Desktop;
  let foreign: ForeignSite;
  // The app hands addresses it opens to this recorder instead of a browser.
  const scratch = mkdtempSync(path.join(tmpdir(), "trovek-opened-"));
  const opened = path.join(scratch, "opened.txt");
  const opener = path.join(scratch, "opener");
  writeFileSync(opener, `#!/bin/sh\necho "$1" >> ${opened}\n`);
  chmodSync(opener, 0o755);
  const openedUrls = () =>
    existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : [];

  beforeAll(async () => {
    [app, foreign] = await Promise.all([
      launchDesktop({ env: { TROVEK_URL_OPENER: opener } }),
      startForeignSite(),
    ]);
  });
  afterAll(async () => {
    await app?.stop();
    await foreign?.close();
  });

  it("shows the main window titled Trovek at 1440×900", async () => {
    const main = await app.window("main");
    expect(main).toMatchObject({ title: "Trovek", width: 1440, height: 900, mapped: true });
    expect(await app.session.run("return window.__TROVEK__.label;")).toBe("main");
  });

  it("creates the pill window hidden, at 200×56", async () => {
    const pill = await app.window("back-pill");
    expect(pill).toMatchObject({ width: 200, height: 56, mapped: false });
  });

  it("answers a deep route with the single page", async () => {
    await app.session.navigate("trovek://localhost/space/3f2a/tasks");
    const page = await app.session.run(
      "return [location.pathname, document.title, !!document.getElementById('root')];",
    );
    expect(page).toEqual(["/space/3f2a/tasks", "Trovek", true]);
    await app.session.navigate("trovek://localhost/");
  });

  it("round-trips commands, and rejects unknown names and bad arguments", async () => {
    expect(await app.invoke("show_pointer")).toBeNull();
    await expect(app.invoke("no_such_command")).rejects.toThrow(
      "command no_such_command not found",
    );
    await expect(app.invoke("kept_remove", { dir: "d", names: "x" })).rejects.toThrow(
      /`names` for command kept_remove/,
    );
  });

  it("carries raw bodies and raw results", async () => {
    const result = await app.session.run<{ same: boolean; size: number }>(`
      const bytes = new Uint8Array(3 * 1024 * 1024 + 17);
      for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      const put = await fetch("trovek://localhost/__ipc/kept_write", {
        method: "POST", body: bytes,
        headers: { "x-dir": "e2e", "x-name": "blob.bin", "content-type": "application/octet-stream" },
      });
      if (!put.ok) throw new Error(await put.text());
      const got = await fetch("trovek://localhost/__ipc/kept_read", {
        method: "POST", body: JSON.stringify({ dir: "e2e", name: "blob.bin" }),
        headers: { "content-type": "application/json" },
      });
      const back = new Uint8Array(await got.arrayBuffer());
      const same = back.length === bytes.length && back.every((b, i) => b === bytes[i]);
      return { same, size: back.length };
    `);
    expect(result).toEqual({ same: true, size: 3 * 1024 * 1024 + 17 });
    expect(existsSync(path.join(app.dataDir, "files", "e2e", "blob.bin"))).toBe(true);

    const missing = await app.session.run(`
      const r = await fetch("trovek://localhost/__ipc/kept_read", {
        method: "POST", body: JSON.stringify({ dir: "e2e", name: "never" }),
        headers: { "content-type": "application/json" },
      });
      return [r.status, await r.text()];
    `);
    expect(missing).toEqual([400, "missing"]);
  });

  it("opens a database file in the data folder and runs statements", async () => {
    const db = await app.invoke<string>("plugin:sql|load", { db: "sqlite:e2e.db" });
    await app.invoke("plugin:sql|execute", {
      db,
      query: "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v); DELETE FROM t;",
      values: [],
    });
    const inserted = await app.invoke("plugin:sql|execute", {
      db,
      query: "INSERT INTO t (v) VALUES (?), (unhex(?))",
      values: [{ a: 1 }, "0aff"],
    });
    expect(inserted).toMatchObject({ rowsAffected: 2 });
    const rows = await app.invoke("plugin:sql|select", {
      db,
      query: "SELECT v FROM t ORDER BY id",
      values: [],
    });
    expect(rows).toEqual([{ v: '{"a":1}' }, { v: [10, 255] }]);
    expect(readFileSync(path.join(app.dataDir, "e2e.db")).subarray(0, 15).toString()).toBe(
      "SQLite format 3",
    );
  });

  it("refuses a message without the page's nonce, without a name, or with arguments JSON cannot carry", async () => {
    const seen = await app.session.run<string[]>(`
      const said = (call) => call.then(() => "answered", (e) => e.message);
      const handler = window.webkit.messageHandlers.trovek;
      return [
        await said(handler.postMessage({ cmd: "show_pointer", args: {} })),
        await said(handler.postMessage("show_pointer")),
        await said(window.__TROVEK__.invoke(undefined)),
        await said(window.__TROVEK__.invoke("show_pointer", { text: "\\ud800" })),
        await said(window.__TROVEK__.invoke("show_pointer", null)),
      ];`);
    expect(seen).toEqual([
      NOT_OWN_PAGE,
      NOT_OWN_PAGE,
      "a command message needs `cmd`",
      "the command's arguments are not valid JSON",
      "answered",
    ]);
  });

  it("answers no command to a page of another origin", async () => {
    await app.session.navigate(`${foreign.origin}/`);
    const seen = await app.session.run(`
      const out = { bridge: typeof window.__TROVEK__ };
      try {
        await window.webkit.messageHandlers.trovek.postMessage({ cmd: "show_pointer", args: {}, nonce: "x" });
        out.message = "answered";
      } catch (e) { out.message = e.message; }
      try {
        const r = await fetch("trovek://localhost/__ipc/kept_clear", { method: "POST",
          body: JSON.stringify({ dir: "e2e" }), headers: { "content-type": "application/json" } });
        out.raw = r.status;
      } catch (e) { out.raw = "blocked"; }
      return out;
    `);
    await app.session.navigate("trovek://localhost/");
    expect(seen.bridge).toBe("undefined");
    expect(seen.message).toBe(NOT_OWN_PAGE);
    expect(seen.raw === "blocked" || seen.raw === 403).toBe(true);
    expect(existsSync(path.join(app.dataDir, "files", "e2e", "blob.bin"))).toBe(true);
  });

  it("answers no command to a frame of another origin inside the app's page", async () => {
    const outcome = await app.session.run(
      `
      return await new Promise((resolve) => {
        addEventListener("message", (e) => resolve(e.data), { once: true });
        const frame = document.createElement("iframe");
        frame.src = args[0] + "/frame.html";
        document.body.append(frame);
      });
    `,
      foreign.origin,
    );
    expect(outcome).toBe(`refused: ${NOT_OWN_PAGE}`);
  });

  it("sends target=_blank links to the system handler and keeps other links inside", async () => {
    const click = (href: string, blank: boolean) =>
      app.session.run(
        `
        const a = document.createElement("a");
        a.href = args[0];
        if (args[1]) a.target = "_blank";
        a.textContent = "link";
        document.body.append(a);
        a.click();
        a.remove();
      `,
        href,
        blank,
      );

    await click("mailto:someone@example.com", true);
    await click("https://example.com/page", true);
    await click("ftp://example.com/file", true); // not ours to open: stays with the web view
    await waitFor("both addresses to be opened", async () => openedUrls().length >= 2);
    expect(openedUrls()).toEqual(["mailto:someone@example.com", "https://example.com/page"]);

    await click(`${foreign.origin}/inside`, false);
    await waitFor("the web view to follow the link", async () =>
      (await app.session.url()).startsWith(foreign.origin),
    );
    await app.session.navigate("trovek://localhost/");
    expect(openedUrls()).toHaveLength(2);
  });

  it("refuses to open anything but web, mail and phone addresses", async () => {
    await expect(app.invoke("plugin:shell|open", { path: "file:///etc/passwd" })).rejects.toThrow(
      "only http, https, mailto and tel addresses can be opened",
    );
    expect(await app.invoke("plugin:shell|open", { path: "tel:+15551234" })).toBeNull();
    await waitFor("the phone address", async () => openedUrls().includes("tel:+15551234"));
  });
});
