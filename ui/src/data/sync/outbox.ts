// The outbox: rows go to the service one at a time, strictly in `seq` order, each through the
// handler registered for its kind. A row that cannot be sent for now holds back every later one
// and the loop retries after a growing delay; a row the service refuses is handed to its
// handler and dropped.

import { Value, type Observable } from "../../lib/observable.ts";
import { isRefusal } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { changeSetOf, namesAny, type ChangeMap, type ChangeSet } from "../store/change-set.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy, Warn } from "../store/local-copy.ts";
import { marks } from "../store/sql-helpers.ts";
import { rerunning } from "./rerun.ts";

export type Body = Record<string, unknown>;

export interface OutboxRow {
  seq: number;
  kind: string;
  note_id: string | null;
  space_id: string | null;
  body: string;
}

export interface KindHandler {
  /**
   * An SQL condition on the waiting row `o`: while it holds, the row is passed over and later
   * rows are sent (an annotation waits for its document's upload).
   */
  waitsWhile?: string;
  /**
   * Its `sent` step changes no outbox row but those of the row's own note, and nothing a
   * `waitsWhile` condition reads: the next row, of another note, is sent while it runs.
   */
  keepsToItsNote?: boolean;
  /** Must answer true before the row may be sent; false backs off. */
  before?(body: Body): Promise<boolean>;
  /** The service call; its answer goes to `sent`. */
  send(body: Body): Promise<unknown>;
  /** Applies an accepted change, inside the store operation that drops the row. */
  sent(db: SqlDatabase, body: Body, answer: unknown, row: OutboxRow): Promise<ChangeMap | void>;
  /** Applies a refusal, inside the store operation that drops the row. */
  refused(db: SqlDatabase, body: Body, error: unknown, row: OutboxRow): Promise<ChangeMap | void>;
}

/** What a queue needs of the outbox that sends its rows. */
export interface Sending {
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

interface NextRowQuery {
  query: string;
  kinds: string[];
}

/**
 * The next row to send, passing over rows whose kind says they wait; kinds that wait on the
 * same condition share one test, so the statement stays short.
 */
function nextRowQuery(handlers: ReadonlyMap<string, KindHandler>): NextRowQuery {
  const waiting = new Map<string, string[]>();
  for (const [kind, handler] of handlers) {
    if (!handler.waitsWhile) continue;
    waiting.set(handler.waitsWhile, [...(waiting.get(handler.waitsWhile) ?? []), kind]);
  }
  const passed = [...waiting].map(
    ([condition, kinds]) => `(o.kind IN (${marks(kinds.length)}) AND (${condition}))`,
  );
  return {
    query:
      "SELECT seq, kind, note_id, space_id, body FROM outbox o WHERE o.seq IS NOT ?" +
      (passed.length > 0 ? ` AND NOT (${passed.join(" OR ")})` : "") +
      " ORDER BY seq LIMIT 1",
    kinds: [...waiting.values()].flat(),
  };
}

const FAILED = Symbol("store operation failed");
const STOPPED = Symbol("sending stopped");

type Answer = { accepted: true; value: unknown } | { accepted: false; error: unknown };

/** A row whose request is under way. */
interface InFlight {
  row: OutboxRow;
  handler: KindHandler;
  body: Body;
  answer: Promise<Answer>;
}

/** What the loop takes up next: a row to send, one already sent, or nothing. */
type Next = OutboxRow | InFlight | null;

/** The row's body, or null when it is not a JSON object. */
function bodyOf(row: OutboxRow): Body | null {
  const body = parseJson(row.body);
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Body) : null;
}

/** What the outbox shows the user: whether it reaches the service, and what waits. */
export interface OutboxStatus {
  /** Its last try did not reach the service (or this build is outdated). */
  readonly offline: boolean;
  /** The rows waiting to be sent. */
  readonly waiting: number;
  /** The first waiting row is one this build cannot send (unknown kind or damaged body). */
  readonly stuck: boolean;
}

export interface OutboxOptions {
  copy: LocalCopy;
  /** Kicks the upload queue, before and after every run. */
  startUploads?: () => void;
  timers?: Timers;
  warn?: Warn;
}

export class Outbox implements Sending {
  readonly #copy: LocalCopy;
  readonly #handlers = new Map<string, KindHandler>();
  #next: NextRowQuery = nextRowQuery(this.#handlers);
  readonly #startUploads: () => void;
  readonly #timers: Timers;
  readonly #warn: Warn;
  #inFlight: number | null = null;
  #offline = false;
  #outdated = false;
  #delay = 0;
  #timer: unknown = null;
  /** The `seq` of a first row that cannot be sent, while it is first. */
  #stuck: number | null = null;
  readonly #status = new Value<OutboxStatus>({ offline: false, waiting: 0, stuck: false });
  readonly #sending: () => Promise<void>;

  constructor(options: OutboxOptions) {
    this.#copy = options.copy;
    this.#startUploads = options.startUploads ?? (() => {});
    this.#timers = options.timers ?? systemTimers;
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
    this.#sending = rerunning(
      async () => {
        this.#cancelRetry();
        await this.#pass();
        await this.recount();
      },
      { stopped: (error) => this.#warn("Sending stopped:", error), settled: this.#startUploads },
    );
  }

  /** Sends the rows of `kind` through `handler`; each kind has one handler. */
  register(kind: string, handler: KindHandler): void {
    if (this.#handlers.has(kind)) throw new Error(`Row kind registered twice: ${kind}`);
    this.#handlers.set(kind, handler);
    this.#next = nextRowQuery(this.#handlers);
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

  /** Told after every run of the sending loop, and by `recount`. */
  get status(): Observable<OutboxStatus> {
    return this.#status;
  }

  /** Counts the waiting rows again, for a row queued without sending (offline). */
  async recount(): Promise<void> {
    const counted = await this.#copy.run<{ n: number; stuck: number } | null>(null, async (db) => {
      const rows = await db.select<{ n: number; stuck: number }>(
        "SELECT count(*) AS n, coalesce(sum(seq = ?), 0) AS stuck FROM outbox",
        [this.#stuck ?? -1],
      );
      return rows[0] ?? { n: 0, stuck: 0 };
    });
    if (counted === null) return;
    if (counted.stuck === 0) this.#stuck = null;
    const next = { offline: this.#offline, waiting: counted.n, stuck: this.#stuck !== null };
    const now = this.#status.get();
    if (now.offline !== next.offline || now.waiting !== next.waiting || now.stuck !== next.stuck) {
      this.#status.set(next);
    }
  }

  /** The service declared this build too old: nothing is sent any more on this page. */
  setOutdated(): void {
    this.#outdated = true;
    this.#offline = true;
    this.#cancelRetry();
    void this.recount();
  }

  /** Stops retrying (sign-out); a later `flush()` starts again. */
  stop(): void {
    this.#cancelRetry();
  }

  /** Runs the sending loop; a call during a run makes it run once more. */
  flush(): Promise<void> {
    this.#startUploads();
    return this.#sending();
  }

  async #pass(): Promise<void> {
    let next: Next | typeof FAILED | typeof STOPPED = await this.#copy.run<Next | typeof FAILED>(
      FAILED,
      (db) => this.#pick(db),
    );
    for (;;) {
      if (next === FAILED) {
        if (this.#copy.state !== "unavailable") this.#backOff();
        return;
      }
      let sending: InFlight;
      if (next !== null && "answer" in next) {
        sending = next;
      } else {
        if (this.#outdated) return;
        if (next === null) {
          this.#delay = 0;
          this.#offline = false;
          this.#stuck = null;
          return;
        }
        const row: OutboxRow = next;
        const handler = this.#handlers.get(row.kind);
        const body = bodyOf(row);
        if (!handler || !body) {
          // Written by a newer build, or damaged: it stays for a build that can send it.
          this.#warn(`Sending stopped: cannot send ${row.kind} row ${row.seq}`);
          this.#stuck = row.seq;
          this.#backOff();
          return;
        }
        this.#stuck = null;
        if (handler.before) {
          if (!(await handler.before(body))) {
            this.#backOff();
            return;
          }
          const still: boolean | typeof FAILED = await this.#copy.run<boolean | typeof FAILED>(
            FAILED,
            async (db) => {
              const rows = await db.select("SELECT 1 FROM outbox WHERE seq = ?", [row.seq]);
              return rows.length > 0;
            },
          );
          if (still === FAILED) {
            this.#backOff();
            return;
          }
          if (!still) {
            next = await this.#copy.run<Next | typeof FAILED>(FAILED, (db) => this.#pick(db));
            continue;
          }
        }
        sending = this.#send(row, handler, body);
      }
      next = await this.#answered(sending);
      if (next === STOPPED) return;
    }
  }

  /** The first row to send, passing over waiting rows (and the row `except`). */
  async #pick(db: SqlDatabase, except: number | null = null): Promise<OutboxRow | null> {
    const rows = await db.select<OutboxRow & Record<string, unknown>>(this.#next.query, [
      except,
      ...this.#next.kinds,
    ]);
    return rows[0] ?? null;
  }

  /** Marks the row in flight and sends it. */
  #send(row: OutboxRow, handler: KindHandler, body: Body): InFlight {
    this.#inFlight = row.seq;
    const answer = (async () => handler.send(body))().then(
      (value): Answer => ({ accepted: true, value }),
      (error: unknown): Answer => ({ accepted: false, error }),
    );
    return { row, handler, body, answer };
  }

  /**
   * Applies a sent row's answer; answers what comes next (the next row, already sent when it
   * went out while this one was applied), or STOPPED when the loop must stop.
   */
  async #answered(
    sending: InFlight,
    sendAhead = true,
  ): Promise<Next | typeof FAILED | typeof STOPPED> {
    const { row, handler, body } = sending;
    const answer = await sending.answer;
    if (!answer.accepted) {
      this.#inFlight = null;
      if (!isRefusal(answer.error)) {
        this.#backOff();
        return STOPPED;
      }
      this.#warn(`Server refused unsent ${row.kind}:`, answer.error);
      return this.#settle(row, (db) => handler.refused(db, body, answer.error, row), false);
    }
    this.#offline = false;
    return this.#settle(
      row,
      (db) => handler.sent(db, body, answer.value, row),
      sendAhead && handler.keepsToItsNote === true,
    );
  }

  /**
   * One store operation: the handler's step, then the row goes; announces what changed and
   * answers the next row. With `ahead`, a next row of another note that can go straight away is
   * sent first, so its request travels while this row is applied; it is picked and marked in
   * flight in this same operation, so no other operation ever sees either row unguarded.
   */
  async #settle(
    row: OutboxRow,
    step: (db: SqlDatabase) => Promise<ChangeMap | void>,
    sendAhead: boolean,
  ): Promise<Next | typeof FAILED | typeof STOPPED> {
    const ahead: { sent: InFlight | null } = { sent: null };
    const settled = await this.#copy.run<
      { change: ChangeSet; next: Next | typeof FAILED } | typeof FAILED
    >(FAILED, async (db) => {
      if (sendAhead && !this.#outdated) ahead.sent = await this.#sendAhead(db, row);
      const map = await step(db);
      await db.write("DELETE FROM outbox WHERE seq = ?", [row.seq]);
      if (row.note_id) await this.#copy.refreshHeld(db, [row.note_id]);
      // A failing pick is the next pass's business: this row's step stays.
      const next: Next | typeof FAILED =
        ahead.sent ??
        (await this.#pick(db).catch((error: unknown) => {
          this.#warn("Local copy:", error);
          return FAILED;
        }));
      return { change: changeSetOf(map), next };
    });
    if (settled === FAILED) {
      // The row stays and is sent again later; a row already sent ahead is still applied, so
      // that one does not go twice.
      if (ahead.sent && (await this.#answered(ahead.sent, false)) === STOPPED) return STOPPED;
      this.#inFlight = null;
      this.#backOff();
      return STOPPED;
    }
    if (!ahead.sent) this.#inFlight = null;
    if (namesAny(settled.change)) this.#copy.announce(settled.change);
    return settled.next;
  }

  /** Sends the row after `row` when applying `row` cannot change it (it is of another note). */
  async #sendAhead(db: SqlDatabase, row: OutboxRow): Promise<InFlight | null> {
    const next = await this.#pick(db, row.seq).catch(() => null);
    if (!next || row.note_id === null || next.note_id === row.note_id) return null;
    const handler = this.#handlers.get(next.kind);
    const body = bodyOf(next);
    if (!handler || handler.before || !body) return null;
    this.#stuck = null;
    return this.#send(next, handler, body);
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
