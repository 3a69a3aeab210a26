// The contract of the host's SQL command family, as cases that take an `invoke`. The same cases
// run against the Node bridge in the UI's unit tests and against the real desktop host in the
// end-to-end tests, so the two cannot drift apart. No test framework here: a case throws an
// Error on the first mismatch. `invoke` may reject with the error text or with an Error
// carrying it; it takes any name, since a case calls one the host does not declare.

import type { InvokeAnyName } from "./client.ts";

export interface ContractCase {
  name: string;
  run(invoke: InvokeAnyName): Promise<void>;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function equal(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((item, i) => equal(item, b[i]));
  }
  if (a && b && typeof a === "object" && typeof b === "object") {
    const keys = Object.keys(a);
    return (
      keys.length === Object.keys(b).length &&
      keys.every((k) => k in b && equal(a[k as keyof typeof a], b[k as keyof typeof b]))
    );
  }
  return false;
}

function same(actual: unknown, expected: Json, what: string): void {
  if (!equal(actual, expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

async function refused(call: Promise<unknown>, message: string, what: string): Promise<void> {
  let answer: unknown;
  try {
    answer = await call;
  } catch (error) {
    same(textOf(error), message, what);
    return;
  }
  throw new Error(`${what}: expected the error "${message}", got ${JSON.stringify(answer)}`);
}

/** A database of its own for one case, so cases never see each other's tables. */
async function fresh(invoke: InvokeAnyName) {
  const db = `sqlite:contract-${crypto.randomUUID()}.db`;
  same(await invoke("plugin:sql|load", { db }), db, "load answers the handle");
  return {
    db,
    execute: (query: string, values: Json[] = []) =>
      invoke("plugin:sql|execute", { db, query, values }),
    select: (query: string, values: Json[] = []) =>
      invoke("plugin:sql|select", { db, query, values }),
  };
}

const SINGLE = "values bind to a query of one statement; send the others apart";

export const sqlContract: readonly ContractCase[] = [
  {
    name: "load answers the handle, again for a loaded name, and refuses names outside the folder",
    async run(invoke) {
      const { db } = await fresh(invoke);
      same(await invoke("plugin:sql|load", { db }), db, "a second load");
      const hidden = `sqlite:.contract-${crypto.randomUUID()}.db`;
      same(await invoke("plugin:sql|load", { db: hidden }), hidden, "a name starting with '.'");
      const names: [string, string][] = [
        ["contract.db", 'database names start with "sqlite:": contract.db'],
        ["sqlite:", "invalid database name: sqlite:"],
        ["sqlite:.", "invalid database name: sqlite:."],
        ["sqlite:..", "invalid database name: sqlite:.."],
        ["sqlite:../escape.db", "invalid database name: sqlite:../escape.db"],
        ["sqlite:sub/inner.db", "invalid database name: sqlite:sub/inner.db"],
        ["sqlite:/tmp/absolute.db", "invalid database name: sqlite:/tmp/absolute.db"],
      ];
      for (const [name, message] of names) {
        await refused(invoke("plugin:sql|load", { db: name }), message, `load ${name}`);
      }
    },
  },
  {
    name: "commands check their arguments and the database",
    async run(invoke) {
      const { db } = await fresh(invoke);
      const cases: [string, Record<string, Json>, string][] = [
        [
          "plugin:sql|execute",
          { db, query: "SELECT 1" },
          "command plugin:sql|execute missing required argument `values`",
        ],
        [
          "plugin:sql|select",
          { db, query: "SELECT 1", values: "1" },
          "invalid argument `values` for command plugin:sql|select: expected an array, got a string",
        ],
        [
          "plugin:sql|execute",
          { db: 7, query: "SELECT 1", values: [] },
          "invalid argument `db` for command plugin:sql|execute: expected a string, got a number",
        ],
        [
          "plugin:sql|select",
          { query: "SELECT 1", values: [] },
          "command plugin:sql|select missing required argument `db`",
        ],
        [
          "plugin:sql|select",
          { db: "sqlite:never-loaded.db", query: "SELECT 1", values: [] },
          "database sqlite:never-loaded.db is not loaded",
        ],
        [
          "plugin:sql|batch",
          { db, statements: { query: "SELECT 1", values: [] } },
          "invalid argument `statements` for command plugin:sql|batch: expected an array, got an object",
        ],
        [
          "plugin:sql|batch",
          { db: "sqlite:never-loaded.db", statements: [] },
          "database sqlite:never-loaded.db is not loaded",
        ],
        ["plugin:sql|close", { db }, "command plugin:sql|close not found"],
      ];
      for (const [command, args, message] of cases) {
        await refused(invoke(command, args), message, `${command} ${JSON.stringify(args)}`);
      }
    },
  },
  {
    name: "execute answers the rows changed by the last change and the last inserted row id",
    async run(invoke) {
      const { execute } = await fresh(invoke);
      const steps: [string, Json[], Json][] = [
        [
          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)",
          [],
          { rowsAffected: 0, lastInsertId: 0 },
        ],
        [
          "INSERT INTO t (v) VALUES (?), (?), (?)",
          ["a", "b", "c"],
          { rowsAffected: 3, lastInsertId: 3 },
        ],
        ["UPDATE t SET v = 'z' WHERE id > ?", [1], { rowsAffected: 2, lastInsertId: 3 }],
        // A statement that changes no rows leaves SQLite's count of the last change as it was.
        ["CREATE INDEX t_v ON t (v)", [], { rowsAffected: 2, lastInsertId: 3 }],
        ["DELETE FROM t", [], { rowsAffected: 3, lastInsertId: 3 }],
      ];
      for (const [query, values, expected] of steps) {
        same(await execute(query, values), expected, query);
      }
    },
  },
  {
    name: "a query of several statements runs whole without values and is refused with values",
    async run(invoke) {
      const { execute, select } = await fresh(invoke);
      same(
        await execute("CREATE TABLE a (x); INSERT INTO a VALUES (1);\n INSERT INTO a VALUES (2);"),
        { rowsAffected: 1, lastInsertId: 2 },
        "three statements",
      );
      await refused(execute("INSERT INTO a VALUES (?); DROP TABLE a", [3]), SINGLE, "with values");
      await refused(select("SELECT 1; SELECT 2"), SINGLE, "select of two");
      same(await select("SELECT count(*) AS n FROM a"), [{ n: 2 }], "nothing ran");

      await execute(
        "CREATE TABLE log (m TEXT);" +
          " CREATE TRIGGER a_log AFTER INSERT ON a BEGIN" +
          " INSERT INTO log VALUES ('in; side'); INSERT INTO log VALUES ('twice'); END;" +
          " /* ; */ INSERT INTO a VALUES (4); -- the end; of it",
      );
      same(
        await select("SELECT m FROM log ORDER BY rowid"),
        [{ m: "in; side" }, { m: "twice" }],
        "a trigger body and literals keep their semicolons",
      );

      await refused(
        execute(
          "INSERT INTO a VALUES (5); INSERT INTO missing VALUES (1); INSERT INTO a VALUES (6)",
        ),
        "no such table: missing",
        "a failing middle statement",
      );
      same(await select("SELECT x FROM a WHERE x >= 5"), [{ x: 5 }], "statements before it ran");

      for (const query of ["", "  -- nothing\n ; ;"]) {
        await refused(execute(query), "the query has no statement", `execute ${query}`);
        await refused(select(query), "the query has no statement", `select ${query}`);
      }
    },
  },
  {
    name: "a batch runs its statements in order in one call and answers each one's answer",
    async run(invoke) {
      const { db, execute, select } = await fresh(invoke);
      const batch = (statements: Json[]) => invoke("plugin:sql|batch", { db, statements });
      same(await batch([]), [], "an empty batch");
      same(
        await batch([
          { query: "CREATE TABLE b (id INTEGER PRIMARY KEY, v)", values: [] },
          { query: "BEGIN", values: [] },
          { query: "INSERT INTO b (v) VALUES (?), (?)", values: ["x", { k: 1 }] },
          { query: "SELECT id, v FROM b ORDER BY id", values: [], select: true },
          { query: "UPDATE b SET v = ? WHERE id = ?", values: [null, 1], select: false },
          { query: "SELECT count(*) AS n FROM b WHERE v IS NULL", values: [], select: true },
          { query: "COMMIT", values: [] },
        ]),
        [
          { rowsAffected: 0, lastInsertId: 0 },
          { rowsAffected: 0, lastInsertId: 0 },
          { rowsAffected: 2, lastInsertId: 2 },
          [
            { id: 1, v: "x" },
            { id: 2, v: '{"k":1}' },
          ],
          { rowsAffected: 1, lastInsertId: 2 },
          [{ n: 1 }],
          { rowsAffected: 1, lastInsertId: 2 },
        ],
        "each statement's answer",
      );

      // Statements of a batch keep the rules of their command.
      const rules: [Json, string][] = [
        [{ query: "SELECT ?", values: [] }, "the statement takes 1 values, 0 given"],
        [{ query: "SELECT 1; SELECT 2", values: [], select: true }, SINGLE],
        [{ query: "INSERT INTO b VALUES (?, 1); SELECT 1", values: [9] }, SINGLE],
        [
          { query: "INSERT INTO b VALUES (1, 'again')", values: [] },
          "UNIQUE constraint failed: b.id",
        ],
      ];
      for (const [statement, message] of rules) {
        await refused(batch([statement]), message, JSON.stringify(statement));
      }

      // The first failing statement stops the batch; the ones before it ran.
      await refused(
        batch([
          { query: "INSERT INTO b (v) VALUES ('before')", values: [] },
          { query: "INSERT INTO missing VALUES (1)", values: [] },
          { query: "INSERT INTO b (v) VALUES ('after')", values: [] },
        ]),
        "no such table: missing",
        "a failing middle statement",
      );
      same(
        await select("SELECT v FROM b WHERE v IN ('before', 'after')"),
        [{ v: "before" }],
        "statements before it ran",
      );

      // A malformed statement refuses the whole batch before anything runs.
      const shape =
        "of the batch: expected an object with a string `query`, an array `values` and an optional boolean `select`";
      const malformed: Json[] = [
        "SELECT 1",
        { query: "SELECT 1" },
        { query: 1, values: [] },
        { query: "SELECT 1", values: [], select: "yes" },
      ];
      for (const statement of malformed) {
        await refused(
          batch([{ query: "DELETE FROM b", values: [] }, statement]),
          `statement 1 ${shape}`,
          JSON.stringify(statement),
        );
      }
      same(await select("SELECT count(*) AS n FROM b"), [{ n: 3 }], "nothing ran");
      same(await execute("SELECT 1"), { rowsAffected: 1, lastInsertId: 3 }, "still usable");
    },
  },
  {
    name: "values must match the placeholders of the first statement",
    async run(invoke) {
      const { execute, select } = await fresh(invoke);
      await execute("CREATE TABLE t (a, b)");
      const cases: [typeof execute, string, Json[], string][] = [
        [execute, "INSERT INTO t VALUES (?, ?)", [1], "the statement takes 2 values, 1 given"],
        [
          execute,
          "INSERT INTO t VALUES (?, ?); SELECT 1",
          [],
          "the statement takes 2 values, 0 given",
        ],
        [select, "SELECT ?", [], "the statement takes 1 values, 0 given"],
        [select, "SELECT 1", [1, 2], "the statement takes 0 values, 2 given"],
      ];
      for (const [call, query, values, message] of cases) {
        await refused(call(query, values), message, query);
      }
      // Placeholders of later statements read as NULL.
      await execute("INSERT INTO t VALUES (1, 2); INSERT INTO t VALUES (?, 3)");
      same(
        await select("SELECT a, b FROM t ORDER BY b"),
        [
          { a: 1, b: 2 },
          { a: null, b: 3 },
        ],
        "a later placeholder",
      );
    },
  },
  {
    name: "values bind by their JSON type",
    async run(invoke) {
      const { select } = await fresh(invoke);
      const cases: [Json, string, Json][] = [
        [null, "null", null],
        [true, "integer", 1],
        [false, "integer", 0],
        [42, "integer", 42],
        [-7, "integer", -7],
        [2 ** 53, "integer", 2 ** 53],
        [2.5, "real", 2.5],
        [1e21, "real", 1e21],
        ["", "text", ""],
        ['ünï 🙂 "quoted"', "text", 'ünï 🙂 "quoted"'],
        [{ b: 1, a: [1, "x"] }, "text", '{"a":[1,"x"],"b":1}'],
        [[1, { d: null, c: true }], "text", '[1,{"c":true,"d":null}]'],
      ];
      for (const [value, kind, back] of cases) {
        same(
          await select("SELECT typeof(?) AS kind, ? AS value", [value, value]),
          [{ kind, value: back }],
          `binding ${JSON.stringify(value)}`,
        );
      }
    },
  },
  {
    name: "rows are objects keyed by column name with values by SQLite type",
    async run(invoke) {
      const { select } = await fresh(invoke);
      const rows = await select(
        "SELECT 7 AS i, 1.25 AS r, 'é' AS t, x'00ff10' AS b, x'' AS e, NULL AS n",
      );
      same(rows, [{ i: 7, r: 1.25, t: "é", b: [0, 255, 16], e: [], n: null }], "one row");
      same(await select("SELECT 1 AS a, 2 AS a"), [{ a: 2 }], "a repeated name keeps the last");
      same(await select("SELECT 1 AS a WHERE 0"), [], "no rows");
    },
  },
  {
    name: "text that is not UTF-8 comes back with U+FFFD for each byte that is not",
    async run(invoke) {
      const { db, select } = await fresh(invoke);
      const query = "SELECT CAST(x'41ff42' AS TEXT) AS t";
      same(await select(query), [{ t: "A\uFFFDB" }], "select");
      same(
        await invoke("plugin:sql|batch", { db, statements: [{ query, values: [], select: true }] }),
        [[{ t: "A\uFFFDB" }]],
        "batch",
      );
    },
  },
  {
    name: "select runs statements that answer no rows, and RETURNING rows",
    async run(invoke) {
      const { select } = await fresh(invoke);
      same(await select("CREATE TABLE c (x)"), [], "a statement without rows");
      same(
        await select("INSERT INTO c VALUES (?) RETURNING x * 2 AS y", [4]),
        [{ y: 8 }],
        "RETURNING",
      );
      same(await select("SELECT x FROM c"), [{ x: 4 }], "the insert ran");
    },
  },
  {
    name: "a query sent again reads the schema as it is now",
    async run(invoke) {
      const { db, execute, select } = await fresh(invoke);
      await execute("CREATE TABLE s (a)");
      await execute("INSERT INTO s VALUES (1)");
      same(await select("SELECT * FROM s"), [{ a: 1 }], "before");
      await execute("DROP TABLE s; CREATE TABLE s (b, c); INSERT INTO s VALUES (2, 3)");
      same(await select("SELECT * FROM s"), [{ b: 2, c: 3 }], "after the table changed");
      await execute("ALTER TABLE s ADD COLUMN d DEFAULT 4");
      same(
        await invoke("plugin:sql|batch", {
          db,
          statements: [{ query: "SELECT * FROM s", values: [], select: true }],
        }),
        [[{ b: 2, c: 3, d: 4 }]],
        "in a batch, after a column was added",
      );
      await execute("DROP TABLE s");
      await refused(select("SELECT * FROM s"), "no such table: s", "after it was dropped");
    },
  },
  {
    name: "SQLite's error text comes back as it is",
    async run(invoke) {
      const { execute, select } = await fresh(invoke);
      await execute("CREATE TABLE u (id PRIMARY KEY)");
      await execute("INSERT INTO u VALUES (1)");
      await refused(
        execute("INSERT INTO u VALUES (1)"),
        "UNIQUE constraint failed: u.id",
        "unique",
      );
      await refused(select("SELECT * FROM nope"), "no such table: nope", "missing table");
      await refused(select("SELEKT 1"), 'near "SELEKT": syntax error', "syntax");
    },
  },
  {
    name: "unhex decodes hexadecimal text on every connection",
    async run(invoke) {
      const { select } = await fresh(invoke);
      const cases: [Json[], Json][] = [
        [["0aFF"], [10, 255]],
        [[""], []],
        [["abc"], null],
        [["zz"], null],
        [[null], null],
        [
          ["12 34", " "],
          [0x12, 0x34],
        ],
        [["ü12ü", "ü"], [0x12]],
        [["1 2", " "], null],
        [["12-34", " "], null],
        [["12", null], null],
      ];
      for (const [args, expected] of cases) {
        const query = args.length === 1 ? "SELECT unhex(?) AS b" : "SELECT unhex(?, ?) AS b";
        same(await select(query, args), [{ b: expected }], `unhex ${JSON.stringify(args)}`);
      }
      same(await select("SELECT typeof(unhex('')) AS t"), [{ t: "blob" }], "empty gives a blob");
    },
  },
  {
    name: "connections keep the system SQLite's defaults",
    async run(invoke) {
      const { select } = await fresh(invoke);
      const pragmas: [string, Json][] = [
        ["foreign_keys", 0],
        ["recursive_triggers", 0],
        ["cache_size", -2000],
        ["secure_delete", 1],
        ["journal_mode", "delete"],
      ];
      for (const [pragma, value] of pragmas) {
        same(await select(`PRAGMA ${pragma}`), [{ [pragma]: value }], pragma);
      }
    },
  },
  {
    name: "FTS5 tables match and rank with the unicode61 tokenizer",
    async run(invoke) {
      const { execute, select } = await fresh(invoke);
      await execute(
        "CREATE VIRTUAL TABLE f USING fts5(k UNINDEXED, body, tokenize = 'unicode61 remove_diacritics 2')",
      );
      await execute("INSERT INTO f VALUES (?, ?), (?, ?), (?, ?)", [
        "once",
        "Café au lait",
        "thrice",
        "cafe cafe cafe",
        "none",
        "tea",
      ]);
      same(
        await select("SELECT k FROM f WHERE f MATCH ? ORDER BY rank", ['"cafe"*']),
        [{ k: "thrice" }, { k: "once" }],
        "diacritics removed, best first",
      );
    },
  },
];
