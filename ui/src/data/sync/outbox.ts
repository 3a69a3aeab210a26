// The sending engine: the outbox goes to the service one row at a time, strictly in `seq`
// order, each kind through its handler. A row that cannot be sent for now holds back every
// later one and the loop retries after a growing delay; a row the service refuses is handed to
// its handler and dropped.

import { isRefusal } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { emptyChangeSet, type ChangeSet } from "../store/change-set.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy, Warn } from "../store/local-copy.ts";

type IdField =
  | "spaces"
  | "deleted"
  | "ink"
  | "sent"
  | "conflicts"
  | "documents"
  | "deletedDocuments"
  | "spaceRows"
  | "materials"
  | "annotations";

/** What a handler changed: `ChangeSet` fields with the ids, merged into one announcement. */
export type ChangeMap = Partial<Record<IdField, Iterable<string>>>;

export type Body = Record<string, unknown>;

export interface OutboxRow {
  seq: number;
  kind: string;
  note_id: string | null;
  space_id: string | null;
  body: string;
}

export interface KindHandler {
  /** Must answer true before the row may be sent; false backs off. */
  before?(body: Body): Promise<boolean>;
  /** The service call; its answer goes to `sent`. */
  send(body: Body): Promise<unknown>;
  /** Applies an accepted change, inside the store operation that drops the row. */
  sent(db: SqlDatabase, body: Body, answer: unknown, row: OutboxRow): Promise<ChangeMap | void>;
  /** Applies a refusal, inside the store operation that drops the row. */
  refused(db: SqlDatabase, body: Body, error: unknown, row: OutboxRow): Promise<ChangeMap | void>;
}

/** What a queue needs of the outbox that sends its rows, made after the queue's handlers exist. */
export interface Outbox {
  /** The `seq` of the row being sent: never folded into nor dropped. */
  readonly inFlight: number | null;
  flush(): Promise<void>;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const FIRST_DELAY_MS = 2_000;
const LONGEST_DELAY_MS = 60_000;

/** Merges change maps into one `ChangeSet`. */
export function changeSetOf(...maps: (ChangeMap | void | null)[]): ChangeSet {
  const change = emptyChangeSet();
  for (const map of maps) {
    if (!map) continue;
    for (const [field, ids] of Object.entries(map) as [IdField, Iterable<string>][]) {
      for (const id of ids) change[field].add(id);
    }
  }
  return change;
}

/** Whether any id is named. */
export function namesAny(change: ChangeSet): boolean {
  return (
    change.filled ||
    change.wiped ||
    (Object.values(change).some((value) => value instanceof Set && value.size > 0) as boolean)
  );
}

// The next row to send. Annotation rows wait while their document is still an upload: the
// document does not exist on the service yet.
const NEXT_ROW =
  "SELECT seq, kind, note_id, space_id, body FROM outbox o WHERE NOT (o.kind LIKE 'annotation:%'" +
  " AND json_valid(o.body) AND EXISTS (SELECT 1 FROM uploads u" +
  " WHERE u.id = json_extract(o.body, '$.document_id'))) ORDER BY seq LIMIT 1";

const FAILED = Symbol("store operation failed");

export interface EngineOptions {
  copy: LocalCopy;
  handlers: ReadonlyMap<string, KindHandler>;
  /** Kicks the upload queue, before and after every run. */
  startUploads?: () => void;
  timers?: Timers;
  warn?: Warn;
}

export class SendingEngine {
  readonly #copy: LocalCopy;
  readonly #handlers: ReadonlyMap<string, KindHandler>;
  readonly #startUploads: () => void;
  readonly #timers: Timers;
  readonly #warn: Warn;
  #inFlight: number | null = null;
  #offline = false;
  #outdated = false;
  #delay = 0;
  #timer: unknown = null;
  #running: Promise<void> | null = null;
  #again = false;

  constructor(options: EngineOptions) {
    this.#copy = options.copy;
    this.#handlers = options.handlers;
    this.#startUploads = options.startUploads ?? (() => {});
    this.#timers = options.timers ?? systemTimers;
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
  }

  /** The `seq` of the row being sent: queue operations never merge into or delete it. */
  get inFlight(): number | null {
    return this.#inFlight;
  }

  get offline(): boolean {
    return this.#offline;
  }

  get outdated(): boolean {
    return this.#outdated;
  }

  /** The service declared this build too old: nothing is sent any more on this page. */
  setOutdated(): void {
    this.#outdated = true;
    this.#offline = true;
    this.#cancelRetry();
  }

  /** Stops retrying (sign-out); a later `flush()` starts again. */
  stop(): void {
    this.#cancelRetry();
  }

  /** Runs the sending loop; a call during a run makes it run once more. */
  flush(): Promise<void> {
    this.#startUploads();
    if (this.#running) {
      this.#again = true;
      return this.#running;
    }
    this.#running = this.#run();
    return this.#running;
  }

  async #run(): Promise<void> {
    try {
      do {
        this.#again = false;
        this.#cancelRetry();
        await this.#pass();
      } while (this.#again);
    } catch (error) {
      this.#warn("Sending stopped:", error);
    } finally {
      this.#running = null;
      this.#startUploads();
    }
  }

  async #pass(): Promise<void> {
    for (;;) {
      if (this.#outdated) return;
      const next = await this.#copy.run<OutboxRow | null | typeof FAILED>(FAILED, async (db) => {
        const rows = await db.select<OutboxRow & Record<string, unknown>>(NEXT_ROW);
        return rows[0] ?? null;
      });
      if (next === FAILED) {
        if (this.#copy.state !== "unavailable") this.#backOff();
        return;
      }
      if (next === null) {
        this.#delay = 0;
        this.#offline = false;
        return;
      }
      const handler = this.#handlers.get(next.kind);
      const body = parseJson(next.body);
      if (!handler || typeof body !== "object" || body === null || Array.isArray(body)) {
        // Written by a newer build, or damaged: it stays for a build that can send it.
        this.#warn(`Sending stopped: cannot send ${next.kind} row ${next.seq}`);
        this.#backOff();
        return;
      }
      if (handler.before) {
        if (!(await handler.before(body as Body))) {
          this.#backOff();
          return;
        }
        const still = await this.#copy.run<boolean | typeof FAILED>(FAILED, async (db) => {
          const rows = await db.select("SELECT 1 FROM outbox WHERE seq = ?", [next.seq]);
          return rows.length > 0;
        });
        if (still === FAILED) {
          this.#backOff();
          return;
        }
        if (!still) continue;
      }
      if (!(await this.#sendRow(next, handler, body as Body))) return;
    }
  }

  /** Sends one row and applies the answer; false when the loop must stop. */
  async #sendRow(row: OutboxRow, handler: KindHandler, body: Body): Promise<boolean> {
    this.#inFlight = row.seq;
    let answer: unknown;
    try {
      answer = await handler.send(body);
    } catch (error) {
      this.#inFlight = null;
      if (!isRefusal(error)) {
        this.#backOff();
        return false;
      }
      this.#warn(`Server refused unsent ${row.kind}:`, error);
      return this.#settle(row, (db) => handler.refused(db, body, error, row));
    }
    this.#offline = false;
    const settled = await this.#settle(row, (db) => handler.sent(db, body, answer, row));
    return settled;
  }

  /** One store operation: the handler's step, then the row goes; announces what changed. */
  async #settle(
    row: OutboxRow,
    step: (db: SqlDatabase) => Promise<ChangeMap | void>,
  ): Promise<boolean> {
    const change = await this.#copy.run<ChangeSet | typeof FAILED>(FAILED, async (db) => {
      const map = await step(db);
      await db.execute("DELETE FROM outbox WHERE seq = ?", [row.seq]);
      if (row.note_id) await this.#copy.refreshHeld(db, [row.note_id]);
      return changeSetOf(map);
    });
    this.#inFlight = null;
    if (change === FAILED) {
      this.#backOff();
      return false;
    }
    if (namesAny(change)) this.#copy.announce(change);
    return true;
  }

  #backOff(): void {
    this.#offline = true;
    this.#cancelRetry();
    this.#delay = this.#delay === 0 ? FIRST_DELAY_MS : Math.min(LONGEST_DELAY_MS, this.#delay * 2);
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      void this.flush();
    }, this.#delay);
  }

  #cancelRetry(): void {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
  }
}
