// The page's side of the SQL family: a transaction begins with its first write, and writes whose
// answer is not needed travel with the next statement, in one call.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { loadDatabase, SqlError, type SqlDatabase } from "./client.ts";
import { createNodeSqlBridge } from "./node-bridge.ts";

const folder = mkdtempSync(join(tmpdir(), "trovek-sql-client-"));
const bridge = createNodeSqlBridge({ folder });
afterAll(() => {
  bridge.close();
  rmSync(folder, { recursive: true, force: true });
});

let count = 0;

/** A fresh database with a table `t`, and the calls it makes as "command: queries". */
async function opened(): Promise<{ db: SqlDatabase; calls: string[] }> {
  const calls: string[] = [];
  const db = await loadDatabase((command, args) => {
    const statements = Array.isArray(args.statements) ? args.statements : [args];
    calls.push(`${command}: ${statements.map((s) => (s as { query: string }).query).join(" | ")}`);
    return bridge.invoke(command, args);
  }, `client-${++count}.db`);
  await db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  calls.length = 0;
  return { db, calls };
}

it("writes go with the next statement and the commit, each call one round trip", async () => {
  const { db, calls } = await opened();
  const seen = await db.transaction(async () => {
    await db.write("INSERT INTO t (v) VALUES (?)", ["a"]);
    await db.write("INSERT INTO t (v) VALUES (?)", ["b"]);
    const rows = await db.select<{ n: number }>("SELECT count(*) AS n FROM t");
    await db.write("UPDATE t SET v = ? WHERE v = ?", ["c", "a"]);
    return rows[0]?.n;
  });
  expect(seen).toBe(2);
  expect(calls).toEqual([
    "plugin:sql|batch: BEGIN | INSERT INTO t (v) VALUES (?) | INSERT INTO t (v) VALUES (?) | SELECT count(*) AS n FROM t",
    "plugin:sql|batch: UPDATE t SET v = ? WHERE v = ? | COMMIT",
  ]);
  expect(await db.select("SELECT v FROM t ORDER BY id")).toEqual([{ v: "c" }, { v: "b" }]);
});

it("an execute answers its own result after the writes before it", async () => {
  const { db, calls } = await opened();
  const result = await db.transaction(async () => {
    await db.write("INSERT INTO t (v) VALUES ('a')");
    return db.execute("INSERT INTO t (v) VALUES ('b'), ('c')");
  });
  expect(result).toEqual({ rowsAffected: 2, lastInsertId: 3 });
  expect(calls).toEqual([
    "plugin:sql|batch: BEGIN | INSERT INTO t (v) VALUES ('a') | INSERT INTO t (v) VALUES ('b'), ('c')",
    "plugin:sql|execute: COMMIT",
  ]);
});

it("a transaction that only reads sends neither BEGIN nor COMMIT", async () => {
  const { db, calls } = await opened();
  await db.transaction(() => db.select("SELECT 1"));
  expect(calls).toEqual(["plugin:sql|select: SELECT 1"]);
});

it("a failing write fails the call it went with, and the transaction leaves nothing", async () => {
  const { db } = await opened();
  const failing = db.transaction(async () => {
    await db.write("INSERT INTO t (v) VALUES ('kept?')");
    await db.write("INSERT INTO t (v) VALUES (NULL)");
    await db.select("SELECT 1");
    throw new Error("not reached");
  });
  await expect(failing).rejects.toThrow(SqlError);
  await expect(failing).rejects.toThrow("NOT NULL constraint failed: t.v");
  expect(await db.select("SELECT count(*) AS n FROM t")).toEqual([{ n: 0 }]);
});

it("writes still waiting when the work throws are dropped, not sent", async () => {
  const { db, calls } = await opened();
  const failing = db.transaction(async () => {
    await db.write("INSERT INTO t (v) VALUES ('dropped')");
    throw new Error("changed my mind");
  });
  await expect(failing).rejects.toThrow("changed my mind");
  await db.transaction(async () => db.execute("INSERT INTO t (v) VALUES ('next')"));
  expect(await db.select("SELECT v FROM t")).toEqual([{ v: "next" }]);
  expect(calls.some((call) => call.includes("dropped"))).toBe(false);
});

it("outside a transaction a write runs at once", async () => {
  const { db, calls } = await opened();
  await db.write("INSERT INTO t (v) VALUES ('x')");
  expect(calls).toEqual(["plugin:sql|execute: INSERT INTO t (v) VALUES ('x')"]);
  await expect(db.write("INSERT INTO t (v) VALUES (NULL)")).rejects.toThrow("NOT NULL");
});
