// The host's SQL command family for tests and benchmarks in Node, over better-sqlite3: the same
// commands, argument checks, binding and reading rules and error texts as the host, so the
// local store runs unchanged on top of it. Only `?` placeholders bind (the store uses no others).

import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { InvokeAnyName } from "./client.ts";
import { nextStatement, type StatementText } from "./statements.ts";
import { unhex } from "./unhex.ts";

export interface NodeSqlBridgeOptions {
  /** The folder database files live in, as the app's data folder does for the host. */
  folder: string;
  /** Register the bridge's own unhex even where SQLite has one, as the host does on older SQLite. */
  ownUnhex?: boolean;
}

export interface NodeSqlBridge {
  invoke: InvokeAnyName;
  close(): void;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Connection = Database.Database;
type Bound = null | bigint | number | string;

const PREFIX = "sqlite:";
const SINGLE = "values bind to a query of one statement; send the others apart";
const TOTALS = nextStatement("SELECT changes() AS c, last_insert_rowid() AS r") as StatementText;

function typeName(value: Json | undefined): string {
  if (value === undefined) return "nothing";
  if (value === null) return "null";
  if (Array.isArray(value)) return "an array";
  if (typeof value === "object") return "an object";
  if (typeof value === "boolean") return "a boolean";
  return typeof value === "string" ? "a string" : "a number";
}

// The host keeps JSON objects with their keys in byte order and writes them compactly.
function canonical(value: Json): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const keys = Object.keys(value).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonical(value[k] as Json)}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

function bindable(value: Json): Bound {
  if (value === null || typeof value === "string") return value;
  if (typeof value === "boolean") return value ? 1n : 0n;
  if (typeof value === "number") {
    return Number.isInteger(value) && value >= -(2 ** 63) && value < 2 ** 63
      ? BigInt(value)
      : value;
  }
  return canonical(value);
}

function readable(value: unknown): Json {
  if (value instanceof Uint8Array) return Array.from(value);
  if (typeof value === "bigint") return Number(value);
  return value as Json;
}

function registerUnhex(connection: Connection, always: boolean): void {
  if (!always) {
    try {
      connection.prepare("SELECT unhex('00')");
      return;
    } catch {
      // Missing: register it below.
    }
  }
  const text = (value: unknown): string | null => {
    if (value === null) return null;
    return value instanceof Uint8Array ? Buffer.from(value).toString("utf8") : String(value);
  };
  const result = (bytes: Uint8Array | null) => (bytes === null ? null : Buffer.from(bytes));
  const options = { deterministic: true };
  connection.function("unhex", options, (x: unknown) => result(unhex(text(x))));
  connection.function("unhex", options, (x: unknown, y: unknown) =>
    result(unhex(text(x), text(y))),
  );
}

function fileName(db: string): string {
  if (!db.startsWith(PREFIX)) throw `database names start with "sqlite:": ${db}`;
  const name = db.slice(PREFIX.length);
  if (name === "" || name === "." || name === ".." || name.includes("/") || name.includes("\0")) {
    throw `invalid database name: ${db}`;
  }
  return name;
}

function sqliteText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Statements the store sends again and again are cut and compiled once (per connection);
// SQLite compiles one again by itself when the schema it was made for changes.
const KEPT_STATEMENTS = 200;
const cutQueries = new Map<string, StatementText[]>();

function statementsOf(query: string): StatementText[] {
  const kept = cutQueries.get(query);
  if (kept) return kept;
  const statements: StatementText[] = [];
  for (let next = nextStatement(query); next; next = nextStatement(next.rest)) {
    statements.push(next);
  }
  if (cutQueries.size >= KEPT_STATEMENTS) {
    cutQueries.delete(cutQueries.keys().next().value as string);
  }
  cutQueries.set(query, statements);
  return statements;
}

interface Open {
  connection: Connection;
  statements: Map<string, Database.Statement>;
}

function prepare(open: Open, statement: StatementText): Database.Statement {
  if (statement.numbered) throw "the Node SQL bridge binds ? placeholders only";
  const kept = open.statements.get(statement.text);
  if (kept) return kept;
  let prepared: Database.Statement;
  try {
    prepared = open.connection.prepare(statement.text);
  } catch (error) {
    throw sqliteText(error);
  }
  if (open.statements.size >= KEPT_STATEMENTS) {
    open.statements.delete(open.statements.keys().next().value as string);
  }
  open.statements.set(statement.text, prepared);
  return prepared;
}

function checkCount(statement: StatementText, values: Json[]): void {
  if (values.length !== statement.parameters) {
    throw `the statement takes ${statement.parameters} values, ${values.length} given`;
  }
}

function run(statement: Database.Statement, values: Bound[]): Json[] {
  try {
    if (!statement.reader) {
      statement.run(...values);
      return [];
    }
    const rows = statement.raw(true).all(...values) as unknown[][];
    // Named after running: a kept statement made for an older schema is compiled again then.
    const names = statement.columns().map((c) => c.name);
    // Keys in byte order, a repeated name keeping its last column, as the host writes rows.
    const order = [...new Set(names)]
      .sort()
      .map((name) => [name, names.lastIndexOf(name)] as const);
    return rows.map((row) => {
      const object: Record<string, Json> = {};
      for (const [name, index] of order) object[name] = readable(row[index]);
      return object;
    });
  } catch (error) {
    throw sqliteText(error);
  }
}

export function createNodeSqlBridge(options: NodeSqlBridgeOptions): NodeSqlBridge {
  const open = new Map<string, Open>();

  function connection(db: string): Open {
    const found = open.get(db);
    if (!found) throw `database ${db} is not loaded`;
    return found;
  }

  function load(db: string): string {
    const name = fileName(db);
    if (!open.has(db)) {
      mkdirSync(options.folder, { recursive: true });
      try {
        const created = new Database(join(options.folder, name));
        // The system SQLite the host links keeps these defaults; better-sqlite3 changes them.
        created.pragma("foreign_keys = OFF");
        created.pragma("cache_size = -2000");
        created.pragma("secure_delete = ON");
        registerUnhex(created, options.ownUnhex ?? false);
        open.set(db, { connection: created, statements: new Map() });
      } catch (error) {
        throw `couldn't open ${db}: ${sqliteText(error)}`;
      }
    }
    return db;
  }

  function execute(db: string, query: string, values: Json[]): Json {
    const handle = connection(db);
    const [first, ...later] = statementsOf(query);
    if (!first) throw "the query has no statement";
    const statement = prepare(handle, first);
    checkCount(first, values);
    if (values.length > 0 && later.length > 0) throw SINGLE;
    run(statement, values.map(bindable));
    // Later statements run without values; their placeholders read as NULL, as in the host.
    for (const next of later) {
      run(prepare(handle, next), new Array<Bound>(next.parameters).fill(null));
    }
    const totals = prepare(handle, TOTALS).raw(false).get() as {
      c: number;
      r: number;
    };
    return { rowsAffected: totals.c, lastInsertId: totals.r };
  }

  function select(db: string, query: string, values: Json[]): Json {
    const handle = connection(db);
    const [first, ...later] = statementsOf(query);
    if (!first) throw "the query has no statement";
    const statement = prepare(handle, first);
    if (later.length > 0) throw SINGLE;
    checkCount(first, values);
    return run(statement, values.map(bindable));
  }

  // Each statement runs as `execute` or, marked `select`, as `select` does, in order; the first
  // that fails stops the batch with its error, the ones before it having run.
  function batch(db: string, statements: Json[]): Json {
    const items = statements.map((item, index) => {
      const { query, values, select: rows } = (item ?? {}) as Record<string, Json>;
      if (
        typeof item !== "object" ||
        Array.isArray(item) ||
        typeof query !== "string" ||
        !Array.isArray(values) ||
        (rows !== undefined && typeof rows !== "boolean")
      ) {
        throw `statement ${index} of the batch: expected an object with a string \`query\`, an array \`values\` and an optional boolean \`select\``;
      }
      return { query, values, rows: rows === true };
    });
    connection(db);
    return items.map(({ query, values, rows }) =>
      rows ? select(db, query, values) : execute(db, query, values),
    );
  }

  function dispatch(command: string, args: Record<string, Json>): Json {
    const argument = (name: string): Json => {
      if (!(name in args)) throw `command ${command} missing required argument \`${name}\``;
      return args[name] as Json;
    };
    const invalid = (name: string, expected: string) =>
      `invalid argument \`${name}\` for command ${command}: expected ${expected}, got ${typeName(args[name])}`;
    const string = (name: string): string => {
      const value = argument(name);
      if (typeof value !== "string") throw invalid(name, "a string");
      return value;
    };
    const array = (name: string): Json[] => {
      const value = argument(name);
      if (!Array.isArray(value)) throw invalid(name, "an array");
      return value;
    };
    switch (command) {
      case "plugin:sql|load":
        return load(string("db"));
      case "plugin:sql|execute": {
        const [db, query, values] = [string("db"), string("query"), array("values")];
        return execute(db, query, values);
      }
      case "plugin:sql|select": {
        const [db, query, values] = [string("db"), string("query"), array("values")];
        return select(db, query, values);
      }
      case "plugin:sql|batch": {
        const [db, statements] = [string("db"), array("statements")];
        return batch(db, statements);
      }
      default:
        throw `command ${command} not found`;
    }
  }

  return {
    // Arguments and answers cross as JSON text, as they do between the page and the host.
    async invoke(command, args) {
      const parsed = JSON.parse(JSON.stringify(args ?? {})) as Record<string, Json> | null;
      const answer = dispatch(command, parsed ?? {});
      return JSON.parse(JSON.stringify(answer)) as unknown;
    },
    close() {
      for (const each of open.values()) each.connection.close();
      open.clear();
    },
  };
}
