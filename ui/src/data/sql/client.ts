// SQLite through the host's SQL command family. The page never holds a connection itself:
// every statement travels to the host (or, in tests, to the Node bridge with the same
// contract) as a named database, the query text and its positional values.

import type { HostCommand } from "../../lib/host.ts";

/** The commands of the SQL family. */
export type SqlCommand = Extract<HostCommand, `plugin:sql|${string}`>;

/** The host's command call: resolves with the command's answer, rejects with its error text. */
export type Invoke = (command: SqlCommand, args: Record<string, unknown>) => Promise<unknown>;

/** A command call of any name, as the host's channel takes it (refusing names it does not know). */
export type InvokeAnyName = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** A value that binds to a `?` placeholder: objects and arrays bind as their JSON text. */
export type SqlValue = string | number | boolean | null | object;

/** A row as the host answers it: BLOB columns arrive as arrays of byte values. */
export type Row = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A failed statement: the host's error text, with the query kept for the log. */
export class SqlError extends Error {
  readonly query: string;

  constructor(message: string, query: string) {
    super(message);
    this.name = "SqlError";
    this.query = query;
  }
}

function failure(error: unknown, query: string): SqlError {
  const text = error instanceof Error ? error.message : String(error);
  return new SqlError(text, query);
}

export class SqlDatabase {
  readonly #invoke: Invoke;
  /** The handle the host answered to `load`; later calls pass it back as `db`. */
  readonly handle: string;
  /** Inside `transaction`: whether its first write has begun it yet. */
  #transaction: "none" | "not begun" | "begun" = "none";

  constructor(invoke: Invoke, handle: string) {
    this.#invoke = invoke;
    this.handle = handle;
  }

  /**
   * Runs `work` as one transaction, begun by its first write (work that only reads takes
   * none): committed when `work` settles, rolled back when it throws. Callers run one at a time.
   */
  async transaction<T>(work: () => Promise<T>): Promise<T> {
    if (this.#transaction !== "none") throw new Error("A transaction is already open.");
    this.#transaction = "not begun";
    try {
      const answer = await work();
      if (this.#begun()) await this.#run("COMMIT");
      return answer;
    } catch (error) {
      if (this.#begun()) await this.#run("ROLLBACK").catch(() => {});
      throw error;
    } finally {
      this.#transaction = "none";
    }
  }

  #begun(): boolean {
    return this.#transaction === "begun";
  }

  /** Runs the query; several statements are allowed only without values. */
  async execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    if (this.#transaction === "not begun") {
      this.#transaction = "begun";
      await this.#run("BEGIN");
    }
    return this.#run(query, values);
  }

  async #run(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    try {
      return (await this.#invoke("plugin:sql|execute", {
        db: this.handle,
        query,
        values,
      })) as ExecuteResult;
    } catch (error) {
      throw failure(error, query);
    }
  }

  /** Runs one statement and answers its rows. */
  async select<T extends Row = Row>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    try {
      return (await this.#invoke("plugin:sql|select", { db: this.handle, query, values })) as T[];
    } catch (error) {
      throw failure(error, query);
    }
  }
}

/** Opens (creating when absent) the database file `name` in the app's data folder. */
export async function loadDatabase(invoke: Invoke, name: string): Promise<SqlDatabase> {
  const handle = await invoke("plugin:sql|load", { db: `sqlite:${name}` });
  if (typeof handle !== "string") throw new Error(`The host answered no handle for ${name}.`);
  return new SqlDatabase(invoke, handle);
}
