import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../sql/client.ts";
import { LocalCopy } from "./local-copy.ts";
import { filledCopy, storeFixture } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const ACCOUNT_TABLES = [
  "spaces",
  "folders",
  "documents",
  "annotations",
  "ops",
  "strokes",
  "notes",
  "outbox",
  "uploads",
  "conflicts",
  "remembered",
  "link_have",
  "note_text",
];

/** One row in every table of the account, and every meta key. */
async function fillEverything(db: SqlDatabase): Promise<void> {
  await db.execute(`
    INSERT INTO spaces VALUES ('s1', '{}', NULL);
    INSERT INTO folders VALUES ('f1', 's1', NULL, '{}');
    INSERT INTO documents VALUES ('d1', 's1', NULL, '{}');
    INSERT INTO annotations VALUES ('a1', 'd1', '{}');
    INSERT INTO notes (id, space_id, title) VALUES ('n1', 's1', 'Plans');
    INSERT INTO note_plain (note_id, title, body) VALUES ('n1', 'Plans', '');
    INSERT INTO strokes (id, note_id) VALUES ('k1', 'n1');
    INSERT INTO ops (id, stroke_id, op) VALUES ('o1', 'k1', 'delete');
    INSERT INTO outbox (kind, note_id, body) VALUES ('note:text', 'n1', '{}');
    INSERT INTO uploads VALUES ('u1', 's1', NULL, 'a.pdf', 1, NULL, '2024-05-01T09:30:00.000', NULL);
    INSERT INTO conflicts VALUES ('n1', '{}', NULL);
    INSERT INTO remembered VALUES ('spaces', '[]');
    INSERT INTO link_have VALUES ('origin-1', 4);
    INSERT OR REPLACE INTO meta (key, value) VALUES ('cursor', '12'), ('filled', '1'),
      ('link_device', 'origin-1'), ('link_clock', '99'), ('backup_restored', '1'),
      ('backup_day', '2024-05-01');`);
}

async function counts(db: SqlDatabase): Promise<Record<string, number>> {
  const out: Record<string, number> = {};
  for (const table of ACCOUNT_TABLES) {
    const [row] = await db.select<{ n: number }>(`SELECT count(*) AS n FROM ${table}`);
    out[table] = row?.n ?? -1;
  }
  return out;
}

async function meta(db: SqlDatabase): Promise<Record<string, string>> {
  const rows = await db.select<{ key: string; value: string }>("SELECT key, value FROM meta");
  return Object.fromEntries(rows.map((r) => [r.key, r.value]));
}

const EMPTY = Object.fromEntries(ACCOUNT_TABLES.map((t) => [t, 0]));

describe("opening and account binding", () => {
  it("empties every table and clears the kept files when another account signs in", async () => {
    const name = fixture.name();
    const first = await fixture.copy(name, { userId: "alice" });
    await first.copy.filled();
    await fillEverything(first.db);

    const cleared: string[] = [];
    const second = await fixture.copy(name, {
      userId: "bob",
      // What the page sees while clearing its kept files: the tables are already empty.
      onNewAccount: async () => {
        cleared.push(JSON.stringify(await counts(second.db)));
      },
    });
    expect(await second.copy.recall("spaces")).toBeNull();
    expect(cleared).toEqual([JSON.stringify(EMPTY)]);
    expect(await counts(second.db)).toEqual(EMPTY);
    expect(await meta(second.db)).toEqual({ user: "bob" });
    expect(await second.copy.filled()).toBe(false);
    expect(second.copy.holds("n1")).toBe(false);
  });

  it("keeps the copy and reads its state when the same account opens it again", async () => {
    const name = fixture.name();
    const first = await fixture.copy(name);
    await first.copy.filled();
    await fillEverything(first.db);

    const again = await fixture.copy(name);
    expect(await again.copy.filled()).toBe(true);
    expect(again.newAccounts()).toBe(0);
    expect(await counts(again.db)).toEqual(Object.fromEntries(ACCOUNT_TABLES.map((t) => [t, 1])));
    expect([again.copy.holds("n1"), again.copy.conflicted("n1")]).toEqual([true, true]);
    expect([again.copy.holds("n2"), again.copy.conflicted("n2")]).toEqual([false, false]);
  });

  it("holds notes with queued text, and conflicted ones, from the moment it opens", async () => {
    const name = fixture.name();
    const first = await fixture.copy(name);
    await first.copy.filled();
    await first.db.execute(`
      INSERT INTO outbox (kind, note_id, body) VALUES ('note:text', 'queued', '{}'),
        ('note:move', 'moved', '{}'), ('space:tasks', NULL, '{}');
      INSERT INTO conflicts (note_id, base) VALUES ('refused', '{}');`);
    const again = await fixture.copy(name);
    await again.copy.filled();
    const held = ["queued", "moved", "refused"].map((id) => [
      id,
      again.copy.holds(id),
      again.copy.conflicted(id),
    ]);
    expect(held).toEqual([
      ["queued", true, false],
      ["moved", false, false],
      ["refused", true, true],
    ]);
  });

  it("wipes again on the next opening when clearing the kept files failed", async () => {
    const name = fixture.name();
    const first = await fixture.copy(name, { userId: "alice" });
    await first.copy.filled();
    await fillEverything(first.db);

    const failing = await fixture.copy(name, {
      userId: "bob",
      onNewAccount: () => Promise.reject(new Error("kept files are busy")),
    });
    expect(await failing.copy.filled()).toBe(false);
    expect(failing.copy.state).toBe("unavailable");
    expect(failing.warnings).toEqual(["Local copy unavailable: Error: kept files are busy"]);
    expect((await meta(failing.db)).user).toBe("alice");

    const retried = await fixture.copy(name, { userId: "bob" });
    await retried.copy.filled();
    expect(retried.newAccounts()).toBe(1);
    expect(await meta(retried.db)).toEqual({ user: "bob" });
  });

  it.each([
    ["no signed-in user", null, []],
    ["a database that cannot open", "broken", ["Local copy unavailable: broken"]],
  ])("stays unavailable for the page with %s", async (_, failure, warnings) => {
    let connects = 0;
    const logged: string[] = [];
    const copy = new LocalCopy({
      connect: async () => {
        connects++;
        if (failure) throw failure;
        return null;
      },
      onNewAccount: () => {},
      warn: (message, error) => logged.push(`${message} ${error}`),
    });
    expect(copy.state).toBe("not opened");
    expect(await copy.filled()).toBe(false);
    expect(await copy.noteStrokes("n")).toBeNull();
    expect(await copy.recall("spaces")).toBeNull();
    expect(await copy.linkDevice()).toBeNull();
    expect(await copy.backupRestored()).toBe(true);
    expect(copy.state).toBe("unavailable");
    expect(connects).toBe(1);
    expect(logged).toEqual(warnings);
  });
});

describe("the serialized chain", () => {
  it("runs operations one after another in the order they were asked for", async () => {
    const { copy } = await fixture.copy(fixture.name());
    const events: string[] = [];
    const slow = copy.run(0, async () => {
      events.push("slow starts");
      await new Promise((done) => setTimeout(done, 20));
      events.push("slow ends");
      return 1;
    });
    const quick = copy.run(0, async () => {
      events.push("quick runs");
      return 2;
    });
    expect(await Promise.all([quick, slow])).toEqual([2, 1]);
    expect(events).toEqual(["slow starts", "slow ends", "quick runs"]);
  });

  it("answers the fallback for a failing operation, logs it, and goes on", async () => {
    const { copy, warnings } = await fixture.copy(fixture.name());
    const failed = copy.run("fallback", async (db) => {
      await db.execute("INSERT INTO nowhere VALUES (1)");
      return "done";
    });
    const next = copy.run("fallback", async () => "next ran");
    expect(await failed).toBe("fallback");
    expect(await next).toBe("next ran");
    expect(warnings).toEqual(["Local copy: SqlError: no such table: nowhere"]);
  });

  it("keeps every write of an operation, or none of them when it fails part-way", async () => {
    const { copy, db } = await fixture.copy(fixture.name());
    const remembered = async () =>
      (await db.select<{ key: string }>("SELECT key FROM remembered ORDER BY key")).map(
        (row) => row.key,
      );
    const writes =
      (...keys: string[]) =>
      async (opDb: SqlDatabase) => {
        for (const key of keys) {
          await opDb.execute("INSERT INTO remembered (key, value) VALUES (?, '1')", [key]);
        }
        return true;
      };
    const failed = copy.run(false, async (opDb) => {
      await writes("first", "second")(opDb);
      throw new Error("the answer could not be applied");
    });
    expect(await failed).toBe(false);
    expect(await remembered()).toEqual([]);
    expect(await copy.run(false, writes("first", "second"))).toBe(true);
    // An operation that only reads leaves no transaction open for the next one.
    expect(await copy.run<string[]>([], () => remembered())).toEqual(["first", "second"]);
    expect(await copy.run(false, writes("third"))).toBe(true);
    expect(await remembered()).toEqual(["first", "second", "third"]);
  });

  it("tells every listener, past one that throws, until it unsubscribes", async () => {
    const { copy, warnings } = await fixture.copy(fixture.name());
    const heard: string[] = [];
    copy.onChange(() => {
      throw new Error("view gone");
    });
    const off = copy.onChange((change) => heard.push(change.wiped ? "wiped" : "other"));
    expect(await copy.resyncWipe()).toBe(true);
    off();
    await copy.resyncWipe();
    expect(heard).toEqual(["wiped"]);
    expect(warnings).toEqual(["Local copy: Error: view gone", "Local copy: Error: view gone"]);
  });
});

describe("the offline read cache and meta flags", () => {
  it.each([
    ["an object", { id: "s1", tabs: [1, 2] }],
    ["a list", [{ id: "s1" }]],
    ["text", "plain"],
    ["null", null],
  ])("remembers %s under its key, replacing what was there", async (_, value) => {
    const { copy } = await fixture.copy(fixture.name());
    await copy.remember("space:s1", "older");
    await copy.remember("space:s1", value);
    expect(await copy.recall("space:s1")).toEqual(value);
    expect(await copy.recall("space:other")).toBeNull();
  });

  it("keeps the ink backup's flags", async () => {
    const { copy } = await fixture.copy(fixture.name());
    expect([await copy.backupRestored(), await copy.backupDay()]).toEqual([false, null]);
    await copy.setBackupRestored();
    await copy.setBackupDay("2024-05-01");
    expect([await copy.backupRestored(), await copy.backupDay()]).toEqual([true, "2024-05-01"]);
  });
});

describe("wipes", () => {
  it("a resync keeps unsent notes, ink, the outbox and the run state, and announces itself", async () => {
    const { copy, db } = await filledCopy(fixture);
    expect(await copy.filled()).toBe(true);
    await fillEverything(db);
    await db.execute(`
      INSERT INTO notes (id, space_id) VALUES ('n2', 's1'), ('n3', 's1'), ('n4', 's1');
      INSERT INTO note_plain (note_id, title, body) VALUES ('n2', '', ''), ('n3', '', '');
      INSERT INTO outbox (kind, note_id, body) VALUES ('note:move', 'n2', '{}');
      INSERT INTO conflicts (note_id, base) VALUES ('n4', '{}');`);
    const wiped: boolean[] = [];
    copy.onChange((change) => wiped.push(change.wiped));

    expect(await copy.resyncWipe()).toBe(true);
    expect(await copy.filled()).toBe(false);
    expect(wiped).toEqual([true]);
    const notes = await db.select<{ id: string }>("SELECT id FROM notes ORDER BY id");
    expect(notes.map((n) => n.id)).toEqual(["n1", "n4"]);
    expect(await counts(db)).toMatchObject({
      spaces: 0,
      folders: 0,
      documents: 0,
      annotations: 0,
      note_text: 1,
      strokes: 1,
      ops: 1,
      outbox: 2,
      uploads: 1,
      conflicts: 2,
      remembered: 1,
      link_have: 1,
    });
    expect(await meta(db)).toEqual({
      user: "user-1",
      link_device: "origin-1",
      link_clock: "99",
      backup_restored: "1",
      backup_day: "2024-05-01",
    });
  });

  it("closing keeps the data, lets the operation under way finish and answers the rest with their fallback", async () => {
    const name = fixture.name();
    const { copy, db } = await fixture.copy(name);
    await copy.remember("spaces", ["kept"]);
    let finish!: () => void;
    const running = copy.run("fallback", async () => {
      await new Promise<void>((done) => (finish = done));
      return "finished";
    });
    const queued = copy.run("fallback", async () => "ran");
    await new Promise((resolve) => setTimeout(resolve, 0));
    const closed = copy.close();
    expect(copy.state).toBe("unavailable");
    finish();
    await closed;
    expect([await running, await queued]).toEqual(["finished", "fallback"]);
    await copy.remember("spaces", ["changed"]);
    expect(await copy.recall("spaces")).toBeNull();
    // The next copy on the same database finds the account's data as it was.
    const next = await fixture.copy(name);
    expect(await next.copy.recall("spaces")).toEqual(["kept"]);
    expect(await meta(db)).toMatchObject({ user: "user-1" });
  });

  // The copy commits through a write-ahead log, which keeps old page images until a checkpoint.
  it.each([
    ["another account signs in", (name: string) => fixture.copy(name, { userId: "bob" })],
    [
      "the device is forgotten",
      async (name: string) => {
        const opened = await fixture.copy(name);
        await opened.copy.forget();
        return opened;
      },
    ],
  ])("when %s, no wiped text is left in the log", async (_case, wipe) => {
    const name = fixture.name();
    const first = await fixture.copy(name);
    await first.copy.remember("spaces", ["Quarterly plans for Zanzibar"]);
    expect(await first.db.select("PRAGMA journal_mode")).toEqual([{ journal_mode: "wal" }]);
    const log = join(fixture.folder, `${name}-wal`);
    const logged = () => (existsSync(log) ? readFileSync(log).toString("latin1") : "");
    expect(logged()).toContain("Zanzibar");

    const { copy } = await wipe(name);
    await copy.recall("spaces");
    expect(logged()).not.toContain("Zanzibar");
  });

  it("forgetting wipes the account, drops the user and leaves the store unavailable", async () => {
    const { copy, db } = await filledCopy(fixture);
    await fillEverything(db);
    await copy.forget();
    expect(await counts(db)).toEqual(EMPTY);
    expect(await meta(db)).toEqual({});
    expect(copy.state).toBe("unavailable");
    expect(await copy.backupRestored()).toBe(true);
    await copy.remember("spaces", []);
    expect(await counts(db)).toEqual(EMPTY);
  });
});
