import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { startForeignSite, type ForeignSite } from "./foreign-page.ts";

const NOT_OWN_PAGE = "host commands are only answered for the app's own pages";

describe("the desktop shell", () => {
  let app: Desktop;
  let foreign: ForeignSite;

  beforeAll(async () => {
    [app, foreign] = await Promise.all([launchDesktop(), startForeignSite()]);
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
    expect(await app.session.exists("#app-root")).toBe(true);
    expect(await app.session.run("return location.pathname;")).toBe("/space/3f2a/tasks");
    await app.session.navigate("trovek://localhost/");
  });

  it("round-trips commands, and rejects unknown names and bad arguments", async () => {
    expect(await app.invoke("show_pointer")).toBeNull();
    await expect(app.invoke("no_such_command")).rejects.toThrow("command no_such_command not found");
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
    const rows = await app.invoke("plugin:sql|select", { db, query: "SELECT v FROM t ORDER BY id", values: [] });
    expect(rows).toEqual([{ v: '{"a":1}' }, { v: [10, 255] }]);
    expect(readFileSync(path.join(app.dataDir, "e2e.db")).subarray(0, 15).toString()).toBe("SQLite format 3");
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
    const outcome = await app.session.run(`
      return await new Promise((resolve) => {
        addEventListener("message", (e) => resolve(e.data), { once: true });
        const frame = document.createElement("iframe");
        frame.src = args[0] + "/frame.html";
        document.body.append(frame);
      });
    `, foreign.origin);
    expect(outcome).toBe(`refused: ${NOT_OWN_PAGE}`);
  });
});
