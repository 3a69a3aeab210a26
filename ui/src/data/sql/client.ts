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

/** A statement and its values, as a batch sends it; `select` answers its rows. */
interface BatchStatement {
  query: string;
  values: readonly SqlValue[];
  select?: true;
}

export class SqlDatabase {
  readonly #invoke: Invoke;
  /** The handle the host answered to `load`; later calls pass it back as `db`. */
  readonly handle: string;
  /** Inside `transaction`: whether its first write has begun it yet. */
  #transaction: "none" | "not begun" | "begun" = "none";
  /** Writes that go to the host with the next statement sent, in one round trip. */
  #waiting: BatchStatement[] = [];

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
      if (this.#begun()) await this.#run({ query: "COMMIT", values: [] });
      return answer;
    } catch (error) {
      this.#waiting = [];
      if (this.#begun()) await this.#run({ query: "ROLLBACK", values: [] }).catch(() => {});
      throw error;
    } finally {
      this.#transaction = "none";
      this.#waiting = [];
    }
  }

  #begun(): boolean {
    return this.#transaction === "begun";
  }

  /** The transaction's BEGIN goes with its first write. */
  #beginning(): void {
    if (this.#transaction !== "not begun") return;
    this.#transaction = "begun";
    this.#waiting.push({ query: "BEGIN", values: [] });
  }

  /** Runs the query; several statements are allowed only without values. */
  async execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    this.#beginning();
    return this.#run({ query, values });
  }

  /**
   * A write whose answer is not needed. Inside `transaction` it waits and goes with the next
   * statement sent (at the latest the COMMIT), whose call its failure fails; outside one it runs
   * at once.
   */
  async write(query: string, values: readonly SqlValue[] = []): Promise<void> {
    if (this.#transaction === "none") {
      await this.#run({ query, values });
      return;
    }
    this.#beginning();
    this.#waiting.push({ query, values });
  }

  async #run(statement: BatchStatement): Promise<ExecuteResult> {
    if (this.#waiting.length > 0) return (await this.#batch(statement)) as ExecuteResult;
    try {
      return (await this.#invoke("plugin:sql|execute", {
        db: this.handle,
        ...statement,
      })) as ExecuteResult;
    } catch (error) {
      throw failure(error, statement.query);
    }
  }

  /** Runs one statement and answers its rows. */
  async select<T extends Row = Row>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    if (this.#waiting.length > 0)
      return (await this.#batch({ query, values, select: true })) as T[];
    try {
      return (await this.#invoke("plugin:sql|select", { db: this.handle, query, values })) as T[];
    } catch (error) {
      throw failure(error, query);
    }
  }

  /** Sends the waiting writes and `last` in one round trip; answers what `last` answers. */
  async #batch(last: BatchStatement): Promise<unknown> {
    const statements = [...this.#waiting, last];
    this.#waiting = [];
    try {
      const answers = (await this.#invoke("plugin:sql|batch", {
        db: this.handle,
        statements,
      })) as unknown[];
      return answers[answers.length - 1];
    } catch (error) {
      throw failure(error, statements.map((statement) => statement.query).join(";\n"));
    }
  }
}

/** Opens (creating when absent) the database file `name` in the app's data folder. */
export async function loadDatabase(invoke: Invoke, name: string): Promise<SqlDatabase> {
  const handle = await invoke("plugin:sql|load", { db: `sqlite:${name}` });
  if (typeof handle !== "string") throw new Error(`The host answered no handle for ${name}.`);
  return new SqlDatabase(invoke, handle);
}
