// The store's tests run LocalCopy on the Node SQL bridge, one temporary folder per test file.

import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { loadDatabase, type Invoke, type SqlDatabase } from "../sql/client.ts";
import { createNodeSqlBridge } from "../sql/node-bridge.ts";
import type { StrokeRow } from "./ink-records.ts";
import { LocalCopy } from "./local-copy.ts";

export interface OpenedCopy {
  copy: LocalCopy;
  /** The same database, straight through the bridge, for setting up and looking in. */
  db: SqlDatabase;
  /** Messages the copy logged. */
  warnings: string[];
  /** Queries the copy sent, in order. */
  queries: string[];
  /** How many times the copy asked to clear the kept files. */
  newAccounts: () => number;
}

export interface CopyOptions {
  userId?: string | null;
  now?: () => number;
  onNewAccount?: () => Promise<void> | void;
}

export function storeFixture() {
  // In memory where the machine offers it: the tests need not wait for the disk.
  const folder = mkdtempSync(join(existsSync("/dev/shm") ? "/dev/shm" : tmpdir(), "trovek-store-"));
  const bridge = createNodeSqlBridge({ folder });
  let count = 0;

  return {
    /** Where the database files are. */
    folder,

    /** The bridge's command call, as the host's `invoke`. */
    invoke: bridge.invoke,

    /** A direct handle on the named database (a fresh name per test keeps tests apart). */
    db(name: string): Promise<SqlDatabase> {
      return loadDatabase(bridge.invoke, name);
    },

    /** A LocalCopy over the named database, not yet opened. */
    async copy(name: string, options: CopyOptions = {}): Promise<OpenedCopy> {
      const warnings: string[] = [];
      const queries: string[] = [];
      let newAccounts = 0;
      const invoke: Invoke = (command, args) => {
        if (typeof args.query === "string") queries.push(args.query);
        for (const statement of Array.isArray(args.statements) ? args.statements : []) {
          queries.push((statement as { query: string }).query);
        }
        return bridge.invoke(command, args);
      };
      const userId = options.userId === undefined ? "user-1" : options.userId;
      const copy = new LocalCopy({
        connect: async () => (userId ? { db: await loadDatabase(invoke, name), userId } : null),
        onNewAccount: async () => {
          newAccounts++;
          await options.onNewAccount?.();
        },
        warn: (message, error) =>
          warnings.push(error === undefined ? message : `${message} ${error}`),
        ...(options.now ? { now: options.now } : {}),
      });
      return { copy, db: await this.db(name), warnings, queries, newAccounts: () => newAccounts };
    },

    /** A database name no other test uses. */
    name(): string {
      return `test-${++count}.db`;
    },

    close(): void {
      bridge.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** A filled copy, as after a complete pass of the change feed. */
export async function filledCopy(
  fixture: ReturnType<typeof storeFixture>,
  options: CopyOptions = {},
): Promise<OpenedCopy> {
  const name = fixture.name();
  const opened = await fixture.copy(name, options);
  await opened.copy.filled();
  await opened.db.execute("INSERT INTO meta (key, value) VALUES ('filled', '1')");
  const reopened = await fixture.copy(name, options);
  return reopened;
}

/** A stroke row of plain values; `fields` override them. */
export function strokeRow(id: string, fields: Partial<StrokeRow> = {}): StrokeRow {
  return {
    id,
    note_id: null,
    document_id: null,
    page: 1,
    tool: "pen",
    color: "#000",
    width: 2,
    written_zoom: 1,
    video_ts: null,
    created_at: "2024-05-01T09:00:00.000Z",
    device_id: "tablet",
    origin: null,
    seq: null,
    points: [[1, 2]],
    ...fields,
  };
}
