import { afterAll, describe, expect, it } from "vitest";
import { SqlDatabase, SqlError, type SqlValue } from "../sql/client.ts";
import { decodePoints } from "./points.ts";
import type { IndexProgress } from "./local-copy.ts";
import { MIGRATIONS, SCHEMA_VERSION, migrate, schemaVersion } from "./migrations.ts";
import { storeFixture } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

// [name, declared type, NOT NULL, default, primary key]
type Column = [string, string, 0 | 1, string | null, 0 | 1];

const TABLES: Record<string, Column[]> = {
  meta: [
    ["key", "TEXT", 0, null, 1],
    ["value", "TEXT", 0, null, 0],
  ],
  notes: [
    ["id", "TEXT", 0, null, 1],
    ["space_id", "TEXT", 1, null, 0],
    ["title", "TEXT", 0, null, 0],
    ["content", "TEXT", 0, null, 0],
    ["page_count", "INTEGER", 0, null, 0],
    ["created_at", "TEXT", 0, null, 0],
    ["updated_at", "TEXT", 0, null, 0],
    ["revision", "INTEGER", 0, null, 0],
    ["deleting", "INTEGER", 1, "0", 0],
    ["text_stale", "INTEGER", 1, "1", 0],
    ["folder_id", "TEXT", 0, null, 0],
  ],
  strokes: [
    ["id", "TEXT", 0, null, 1],
    ["note_id", "TEXT", 0, null, 0],
    ["document_id", "TEXT", 0, null, 0],
    ["page", "INTEGER", 0, null, 0],
    ["tool", "TEXT", 0, null, 0],
    ["color", "TEXT", 0, null, 0],
    ["width", "REAL", 0, null, 0],
    ["written_zoom", "REAL", 0, null, 0],
    ["video_ts", "REAL", 0, null, 0],
    ["created_at", "TEXT", 0, null, 0],
    ["device_id", "TEXT", 0, null, 0],
    ["origin", "TEXT", 0, null, 0],
    ["seq", "INTEGER", 0, null, 0],
    ["points", "BLOB", 1, "x''", 0],
  ],
  ops: [
    ["id", "TEXT", 0, null, 1],
    ["stroke_id", "TEXT", 1, null, 0],
    ["op", "TEXT", 1, null, 0],
    ["payload", "TEXT", 0, null, 0],
    ["created_at", "TEXT", 0, null, 0],
    ["device_id", "TEXT", 0, null, 0],
    ["origin", "TEXT", 0, null, 0],
    ["seq", "INTEGER", 0, null, 0],
    ["stamp", "INTEGER", 0, null, 0],
  ],
  outbox: [
    ["seq", "INTEGER", 0, null, 1],
    ["kind", "TEXT", 1, null, 0],
    ["note_id", "TEXT", 0, null, 0],
    ["body", "TEXT", 1, null, 0],
    ["space_id", "TEXT", 0, null, 0],
  ],
  remembered: [
    ["key", "TEXT", 0, null, 1],
    ["value", "TEXT", 1, null, 0],
  ],
  conflicts: [
    ["note_id", "TEXT", 0, null, 1],
    ["base", "TEXT", 0, null, 0],
    ["edited_at", "TEXT", 0, null, 0],
  ],
  note_plain: [
    ["id", "INTEGER", 0, null, 1],
    ["note_id", "TEXT", 1, null, 0],
    ["title", "TEXT", 1, null, 0],
    ["body", "TEXT", 1, null, 0],
  ],
  note_text: [
    ["title", "", 0, null, 0],
    ["body", "", 0, null, 0],
  ],
  link_have: [
    ["origin", "TEXT", 0, null, 1],
    ["seq", "INTEGER", 1, null, 0],
  ],
  spaces: [
    ["id", "TEXT", 0, null, 1],
    ["body", "TEXT", 1, null, 0],
    ["updated_at", "TEXT", 0, null, 0],
  ],
  folders: [
    ["id", "TEXT", 0, null, 1],
    ["space_id", "TEXT", 1, null, 0],
    ["parent_id", "TEXT", 0, null, 0],
    ["body", "TEXT", 1, null, 0],
  ],
  documents: [
    ["id", "TEXT", 0, null, 1],
    ["space_id", "TEXT", 1, null, 0],
    ["folder_id", "TEXT", 0, null, 0],
    ["body", "TEXT", 1, null, 0],
  ],
  annotations: [
    ["id", "TEXT", 0, null, 1],
    ["document_id", "TEXT", 1, null, 0],
    ["body", "TEXT", 1, null, 0],
  ],
  calendar_events: [
    ["id", "TEXT", 0, null, 1],
    ["body", "TEXT", 1, null, 0],
    ["updated_at", "TEXT", 0, null, 0],
  ],
  uploads: [
    ["id", "TEXT", 0, null, 1],
    ["space_id", "TEXT", 1, null, 0],
    ["folder_id", "TEXT", 0, null, 0],
    ["name", "TEXT", 1, null, 0],
    ["size", "INTEGER", 1, null, 0],
    ["content_type", "TEXT", 0, null, 0],
    ["at", "TEXT", 1, null, 0],
    ["failure", "TEXT", 0, null, 0],
  ],
};

const INDEXES = [
  "annotations_document annotations (document_id)",
  "documents_space documents (space_id)",
  "folders_space folders (space_id)",
  "notes_space notes (space_id)",
  "notes_unindexed notes (text_stale)",
  "ops_origin ops (origin, seq)",
  "ops_stroke ops (stroke_id)",
  "outbox_note outbox (note_id)",
  "strokes_document strokes (document_id)",
  "strokes_note strokes (note_id)",
  "strokes_origin strokes (origin, seq)",
];

/** Tables with their columns, indexes and triggers, as SQLite reports them. */
async function describeSchema(db: SqlDatabase) {
  const objects = await db.select<{ type: string; name: string; tbl_name: string; sql: string }>(
    "SELECT type, name, tbl_name, sql FROM sqlite_schema" +
      " WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'note_text_%' ORDER BY name",
  );
  const tables: Record<string, Column[]> = {};
  for (const table of objects.filter((o) => o.type === "table")) {
    const info = await db.select<{
      name: string;
      type: string;
      notnull: 0 | 1;
      dflt_value: string | null;
      pk: number;
    }>(`PRAGMA table_info(${table.name})`);
    tables[table.name] = info.map((c) => [c.name, c.type, c.notnull, c.dflt_value, c.pk ? 1 : 0]);
  }
  const indexes: string[] = [];
  for (const index of objects.filter((o) => o.type === "index")) {
    const columns = await db.select<{ name: string }>(`PRAGMA index_info(${index.name})`);
    indexes.push(`${index.name} ${index.tbl_name} (${columns.map((c) => c.name).join(", ")})`);
  }
  const sqlOf = (name: string) => objects.find((o) => o.name === name)?.sql ?? "";
  return {
    tables,
    indexes,
    triggers: objects.filter((o) => o.type === "trigger").map((o) => `${o.name} ${o.tbl_name}`),
    fullText: /tokenize\s*=\s*'unicode61 remove_diacritics 2'/.test(sqlOf("note_text")),
    autoincrement: /AUTOINCREMENT/i.test(sqlOf("outbox")),
  };
}

const EXPECTED = {
  tables: TABLES,
  indexes: INDEXES,
  triggers: [
    "note_plain_added note_plain",
    "note_plain_changed note_plain",
    "note_plain_removed note_plain",
    "notes_removed notes",
    "notes_text_changed notes",
  ],
  fullText: true,
  autoincrement: true,
};

/** A database as an older build left it at `version`. */
async function databaseAt(version: number): Promise<SqlDatabase> {
  const db = await fixture.db(fixture.name());
  await migrate(db, () => {}, MIGRATIONS.slice(0, version));
  return db;
}

describe("migrations", () => {
  it("take a fresh database through all 22 steps to the current schema", async () => {
    const { copy, db } = await fixture.copy(fixture.name());
    expect(await copy.filled()).toBe(false);
    expect(copy.state).toBe("available");
    expect(SCHEMA_VERSION).toBe(22);
    expect(await schemaVersion(db)).toBe(22);
    expect(await describeSchema(db)).toEqual(EXPECTED);
  });

  it("turn JSON points of a version-13 database into blobs, batch after batch", async () => {
    const db = await databaseAt(13);
    const cases: [string, string, number[][]][] = [
      [
        "valid",
        "[[0.125,-0.125],[0.5,2]]",
        [
          [0.13, -0.13],
          [0.5, 2],
        ],
      ],
      ["invalid JSON", "[[1,2]", []],
      ["not an array", '{"x":1}', []],
      ["empty", "[]", []],
    ];
    // The same account's copy, so opening keeps its rows.
    await db.execute("INSERT INTO meta (key, value) VALUES ('user', 'user-1')");
    // More rows than one batch of 200 carries.
    const rows = cases.map(([id, points]) => `('${id}', 'n', '${points}')`);
    for (let i = 0; i < 450; i++) rows.push(`('bulk-${i}', 'n', '[[${i},1]]')`);
    await db.execute(`INSERT INTO strokes (id, note_id, points) VALUES ${rows.join(", ")}`);

    const { copy, queries } = await fixture.copy(db.handle.slice("sqlite:".length));
    expect(await copy.filled()).toBe(false);

    expect(await describeSchema(db)).toEqual(EXPECTED);
    for (const [id, , points] of cases) {
      const [row] = await db.select<{ points: number[] }>(
        "SELECT points FROM strokes WHERE id = ?",
        [id],
      );
      expect(decodePoints(row?.points ?? [2]), id).toEqual(points);
    }
    const invalid = await db.select("SELECT points FROM strokes WHERE id = 'invalid JSON'");
    expect(invalid).toEqual([{ points: [1] }]);
    const bulk = await db.select<{ points: number[] }>(
      "SELECT points FROM strokes WHERE id = 'bulk-449'",
    );
    expect(decodePoints(bulk[0]?.points ?? [])).toEqual([[449, 1]]);
    expect(queries.filter((q) => q.startsWith("UPDATE strokes SET points_bytes"))).toHaveLength(3);
    expect(queries.filter((q) => q === "VACUUM")).toHaveLength(1);
  });

  it.each([
    ["a fresh database", 0, 1],
    ["version 13", 13, 1],
    ["version 14", 14, 0],
    ["version 18", 18, 0],
    ["version 19", 19, 0],
    ["version 20", 20, 0],
    ["version 21", 21, 0],
    ["the current version", 22, 0],
  ])("compact %s only when coming from below version 14", async (_, version, vacuums) => {
    const db = await databaseAt(version);
    const { copy, queries } = await fixture.copy(db.handle.slice("sqlite:".length));
    await copy.filled();
    expect(copy.state).toBe("available");
    expect(queries.filter((q) => q === "VACUUM")).toHaveLength(vacuums);
  });

  it("go on when compacting fails", async () => {
    const db = await databaseAt(13);
    class LockedForVacuum extends SqlDatabase {
      override execute(query: string, values?: SqlValue[]) {
        if (query === "VACUUM") return Promise.reject(new SqlError("database is locked", query));
        return super.execute(query, values);
      }
    }
    const warnings: string[] = [];
    const locked = new LockedForVacuum(fixture.invoke, db.handle);
    expect(await migrate(locked, (message) => warnings.push(message))).toBe(true);
    expect(warnings).toEqual(["Local copy: could not compact"]);
    expect(await schemaVersion(db)).toBe(SCHEMA_VERSION);
  });

  it.each(MIGRATIONS.map((_, i) => [i + 1]))(
    "step %i is safe to run again when its version was not recorded",
    async (version) => {
      const db = await databaseAt(version);
      await db.execute(`PRAGMA user_version = ${version - 1}`);
      expect(await migrate(db, () => {})).toBe(true);
      expect(await describeSchema(db)).toEqual(EXPECTED);
    },
  );

  it.each([
    [
      "after the blob column was added and some strokes converted",
      "ALTER TABLE strokes ADD COLUMN points_bytes BLOB NOT NULL DEFAULT x'';" +
        " UPDATE strokes SET points_bytes = x'01c801e807' WHERE id = 'a'",
    ],
    [
      "after the text column was dropped",
      "ALTER TABLE strokes ADD COLUMN points_bytes BLOB NOT NULL DEFAULT x'';" +
        " UPDATE strokes SET points_bytes = x'01c801e807'; ALTER TABLE strokes DROP COLUMN points",
    ],
  ])("step 14 finishes when interrupted %s", async (_, partial) => {
    const db = await databaseAt(13);
    await db.execute("INSERT INTO strokes (id, points) VALUES ('a', '[[1,5]]'), ('b', '[[1,5]]')");
    await db.execute(partial);
    expect(await migrate(db, () => {})).toBe(true);
    expect(await describeSchema(db)).toEqual(EXPECTED);
    const rows = await db.select<{ points: number[] }>("SELECT points FROM strokes ORDER BY id");
    expect(rows.map((r) => decodePoints(r.points))).toEqual([[[1, 5]], [[1, 5]]]);
  });

  it("index the queued rows of a version-19 outbox by note, keeping them", async () => {
    const db = await databaseAt(19);
    await db.execute("INSERT INTO meta (key, value) VALUES ('user', 'user-1')");
    await db.execute(
      "INSERT INTO outbox (kind, note_id, body) VALUES ('note:text', 'n1', '{}')," +
        " ('note:create', 'n2', '{}'), ('space:tasks', NULL, '{}')",
    );
    const { copy } = await fixture.copy(db.handle.slice("sqlite:".length));
    // The same account's copy, so opening keeps its rows.
    expect(await copy.filled()).toBe(false);
    expect(copy.state).toBe("available");
    expect(await schemaVersion(db)).toBe(SCHEMA_VERSION);
    expect(copy.holds("n1")).toBe(true);
    const rows = await db.select("SELECT seq, kind, note_id FROM outbox ORDER BY seq");
    expect(rows).toEqual([
      { seq: 1, kind: "note:text", note_id: "n1" },
      { seq: 2, kind: "note:create", note_id: "n2" },
      { seq: 3, kind: "space:tasks", note_id: null },
    ]);
    const plan = await db.select<{ detail: string }>(
      "EXPLAIN QUERY PLAN SELECT seq FROM outbox WHERE note_id = ? AND kind = 'note:text'",
      ["n1"],
    );
    expect(plan.map((step) => step.detail)).toEqual([
      "SEARCH outbox USING INDEX outbox_note (note_id=?)",
    ]);
  });

  it("index a version-20 copy's notes in the background, searches meanwhile saying partial", async () => {
    const db = await databaseAt(20);
    const notes = Array.from(
      { length: 450 },
      (_, i) => `('n${i}', 's', 'Plum ${i}', '<p>plum</p>')`,
    );
    await db.execute(`INSERT INTO notes (id, space_id, title, content) VALUES ${notes.join(", ")}`);
    await db.execute(
      "INSERT INTO note_text (note_id, title, body) SELECT id, title, 'plum' FROM notes",
    );
    await db.execute("UPDATE notes SET text_stale = 0");
    await db.execute("INSERT INTO meta (key, value) VALUES ('user', 'user-1'), ('filled', '1')");

    const { copy } = await fixture.copy(db.handle.slice("sqlite:".length));
    const progress: IndexProgress[] = [];
    const done = new Promise<void>((resolve) =>
      copy.onIndexProgress((step) => {
        progress.push(step);
        if (step.indexed === step.total) resolve();
      }),
    );
    // Opening finds nothing indexed yet: the first search answers at once, from that.
    expect(await copy.searchNotes("s", "plum")).toEqual({ notes: [], partial: true });
    await done;
    expect(progress).toEqual([
      { indexed: 200, total: 450 },
      { indexed: 400, total: 450 },
      { indexed: 450, total: 450 },
    ]);
    const found = await copy.searchNotes("s", "plum");
    expect([found?.notes.length, found?.partial]).toEqual([450, false]);
    expect(await schemaVersion(db)).toBe(SCHEMA_VERSION);
  });

  it("read the change feed of a filled version-21 copy again from its start, staying filled", async () => {
    const db = await databaseAt(21);
    await db.execute(
      "INSERT INTO meta (key, value) VALUES ('user', 'user-1'), ('filled', '1'), ('cursor', '42')",
    );
    await db.execute("INSERT INTO spaces (id, body) VALUES ('s1', '{\"id\":\"s1\"}')");
    const { copy } = await fixture.copy(db.handle.slice("sqlite:".length));
    expect(await copy.filled()).toBe(true);
    const meta = await db.select("SELECT key, value FROM meta ORDER BY key");
    expect(meta).toEqual([
      { key: "filled", value: "1" },
      { key: "user", value: "user-1" },
    ]);
    expect(await db.select("SELECT id FROM spaces")).toEqual([{ id: "s1" }]);
    expect(await db.select("SELECT * FROM calendar_events")).toEqual([]);
  });

  it("make the build before this one step aside from a copy this build wrote", async () => {
    const db = await databaseAt(SCHEMA_VERSION);
    const before = MIGRATIONS.slice(0, SCHEMA_VERSION - 1);
    expect(await migrate(db, () => {}, before)).toBe(false);
    expect(await schemaVersion(db)).toBe(SCHEMA_VERSION);
    expect(await describeSchema(db)).toEqual(EXPECTED);
  });

  it("leave a database of a newer build untouched and run without it", async () => {
    const db = await fixture.db(fixture.name());
    await db.execute(`CREATE TABLE future (x); PRAGMA user_version = ${SCHEMA_VERSION + 1}`);
    const { copy, warnings, newAccounts } = await fixture.copy(db.handle.slice("sqlite:".length));

    expect(await copy.searchNotes("s", "apple")).toBeNull();
    expect(await copy.saveOps([{ id: "o", stroke_id: "s", op: "delete" }])).toBe(false);
    expect(await copy.linkHave()).toEqual({});
    expect(await copy.backupRestored()).toBe(true);
    expect(copy.state).toBe("unavailable");
    expect(warnings).toEqual(["Local copy was written by a newer Trovek; running without it."]);
    expect(newAccounts()).toBe(0);
    expect(await schemaVersion(db)).toBe(SCHEMA_VERSION + 1);
    expect(await db.select("SELECT name FROM sqlite_schema")).toEqual([{ name: "future" }]);
  });
});
