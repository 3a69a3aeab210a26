// LocalCopy: the signed-in account's copy of its data in SQLite, for the life of the page.
//
// Every operation joins one first-in-first-out chain: it starts when the previous one has
// settled, so no two store operations interleave, and each runs as one SQL transaction. The
// first operation opens the database: migrations, binding to the signed-in account, and the
// in-memory state. The store is then available, or unavailable for the rest of the page; while
// unavailable, and whenever an operation throws, operations answer their fallback and the
// caller talks to the service instead.

import type { SqlDatabase } from "../sql/client.ts";
import { emptyChangeSet, type ChangeSet } from "./change-set.ts";
import { HeldNotes } from "./held.ts";
import {
  linkBatch,
  linkDevice,
  linkHave,
  readInk,
  receiveLink,
  saveOps,
  saveStrokes,
  type InkScope,
  type NewOp,
} from "./ink.ts";
import type { InkStroke, RunBatch, StrokeRow } from "./ink-records.ts";
import { parseJson } from "./ink-records.ts";
import { migrate } from "./migrations.ts";
import type { NoteHit } from "./notes.ts";
import { compileSearch } from "./search-query.ts";
import { indexWaiting, matchNotes, noteCount, unindexedCount } from "./search.ts";
import { deleteMeta, getMeta, setMeta } from "./sql-helpers.ts";
import { accountWipe, resyncWipe, truncateLog } from "./wipes.ts";

export interface Connection {
  db: SqlDatabase;
  userId: string;
}

export type Warn = (message: string, error?: unknown) => void;

export interface LocalCopyOptions {
  /** The database and the signed-in user, or null without a signed-in user. */
  connect: () => Promise<Connection | null>;
  /** After another account's data was wiped: the page clears its kept files here. */
  onNewAccount: () => Promise<void> | void;
  /** The clock of ink stamps, in milliseconds. */
  now?: () => number;
  /** Where "Local copy" diagnostics go. */
  warn?: Warn;
}

export type StoreState = "not opened" | "available" | "unavailable";

export type ChangeListener = (change: ChangeSet) => void;

/** A note search: `partial` while some notes are not indexed yet and could not be found. */
export interface NoteSearch {
  notes: NoteHit[];
  partial: boolean;
}

/** How far the background pass over notes an older build left unindexed has come. */
export interface IndexProgress {
  indexed: number;
  total: number;
}

export type IndexListener = (progress: IndexProgress) => void;

/** Notes indexed per store operation of the background pass: other operations go between. */
const INDEX_BATCH = 200;

export class LocalCopy {
  readonly #connect: () => Promise<Connection | null>;
  readonly #onNewAccount: () => Promise<void> | void;
  readonly #now: () => number;
  readonly #warn: Warn;
  #state: StoreState = "not opened";
  #closed = false;
  #db: SqlDatabase | null = null;
  #tail: Promise<unknown> = Promise.resolve();
  #filled = false;
  #indexing = false;
  readonly #held = new HeldNotes();
  readonly #changeListeners = new Set<ChangeListener>();
  readonly #linkListeners = new Set<() => void>();
  readonly #indexListeners = new Set<IndexListener>();

  constructor(options: LocalCopyOptions) {
    this.#connect = options.connect;
    this.#onNewAccount = options.onNewAccount;
    this.#now = options.now ?? Date.now;
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
  }

  get state(): StoreState {
    return this.#closed ? "unavailable" : this.#state;
  }

  /**
   * Runs `work` as one store operation, after every operation queued before it. Answers
   * `fallback` when the store is unavailable or `work` throws (which is logged).
   */
  run<T>(fallback: T, work: (db: SqlDatabase) => Promise<T>): Promise<T> {
    const result = this.#tail.then(async () => {
      const db = this.#closed ? null : await this.#open();
      if (!db) return fallback;
      // One transaction per operation: a crash or a failing statement leaves none of it
      // half-written, and its statements share one commit instead of one each.
      try {
        return await db.transaction(() => work(db));
      } catch (error) {
        this.#warn("Local copy:", error);
        return fallback;
      }
    });
    this.#tail = result.catch(() => undefined);
    return result;
  }

  async #open(): Promise<SqlDatabase | null> {
    if (this.#state !== "not opened") return this.#db;
    try {
      const connection = await this.#connect();
      if (!connection) {
        this.#state = "unavailable";
        return null;
      }
      const { db, userId } = connection;
      // A commit appends to the write-ahead log and syncs it once, where a rollback journal is
      // written, synced and deleted each time: on a real disk that sets the outbox's pace.
      await db.select("PRAGMA journal_mode = WAL");
      if (!(await migrate(db, this.#warn))) {
        this.#warn("Local copy was written by a newer Trovek; running without it.");
        this.#state = "unavailable";
        return null;
      }
      if ((await getMeta(db, "user")) !== userId) {
        await accountWipe(db);
        await this.#truncateLog(db);
        // The account is recorded only once its kept files are gone too, so a failure here
        // wipes again on the next opening.
        await this.#onNewAccount();
        await setMeta(db, "user", userId);
      }
      this.#filled = (await getMeta(db, "filled")) === "1";
      await this.#held.load(db);
      this.#db = db;
      this.#state = "available";
      if ((await unindexedCount(db)) > 0) this.#indexInBackground();
      return db;
    } catch (error) {
      this.#warn("Local copy unavailable:", error);
      this.#state = "unavailable";
      return null;
    }
  }

  /** Calls every listener of the set; one that throws is logged and does not stop the others. */
  #tell<T>(listeners: ReadonlySet<(value: T) => void>, value: T): void {
    for (const listener of [...listeners]) {
      try {
        listener(value);
      } catch (error) {
        this.#warn("Local copy:", error);
      }
    }
  }

  /** Tells every change listener. */
  announce(change: ChangeSet): void {
    this.#tell(this.#changeListeners, change);
  }

  onChange(listener: ChangeListener): () => void {
    this.#changeListeners.add(listener);
    return () => this.#changeListeners.delete(listener);
  }

  /** Called after own ink ops were stored: new run entries to offer to peers. */
  onLinkChange(listener: () => void): () => void {
    this.#linkListeners.add(listener);
    return () => this.#linkListeners.delete(listener);
  }

  /** Whether the copy is complete enough to read from. */
  filled(): Promise<boolean> {
    return this.run(false, async () => this.#filled);
  }

  /**
   * Whether the copy is filled, for work already running on the chain (which must not wait
   * for `filled()`, queued behind itself).
   */
  get isFilled(): boolean {
    return this.#filled;
  }

  /** Inside a store operation that stored a complete pass of the change feed. */
  markFilled(): void {
    this.#filled = true;
  }

  /** Inside a store operation that changed the notes' outbox rows or conflicts. */
  refreshHeld(db: SqlDatabase, noteIds: Iterable<string>): Promise<void> {
    return this.#held.refresh(db, noteIds);
  }

  /** Whether the outbox holds the note back (its text waits, or it is in conflict). */
  holds(noteId: string): boolean {
    return this.#held.holds(noteId);
  }

  conflicted(noteId: string): boolean {
    return this.#held.conflicted(noteId);
  }

  /** Keeps a service answer for offline reading. */
  remember(key: string, value: unknown): Promise<void> {
    return this.run(undefined, async (db) => {
      await db.write(
        "INSERT INTO remembered (key, value) VALUES (?, ?)" +
          " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        [key, JSON.stringify(value) ?? "null"],
      );
    });
  }

  recall<T = unknown>(key: string): Promise<T | null> {
    return this.run<T | null>(null, async (db) => {
      const rows = await db.select<{ value: string }>(
        "SELECT value FROM remembered WHERE key = ?",
        [key],
      );
      return rows.length === 0 ? null : (parseJson(rows[0]?.value) as T | null);
    });
  }

  #ink(scope: InkScope): Promise<InkStroke[] | null> {
    return this.run<InkStroke[] | null>(null, (db) => readInk(db, scope));
  }

  noteStrokes(noteId: string): Promise<InkStroke[] | null> {
    return this.#ink({ noteId });
  }

  documentStrokes(documentId: string): Promise<InkStroke[] | null> {
    return this.#ink({ documentId });
  }

  /** Strokes on page 1, and strokes moved, scaled or rotated (which may now show there). */
  noteFirstPageStrokes(noteId: string): Promise<InkStroke[] | null> {
    return this.#ink({ noteId, firstPage: true });
  }

  /**
   * The Space's notes matching the typed query, best first; null while the copy is not
   * filled, and no notes without anything to look for. Never waits for indexing: while notes
   * wait for the background pass, the answer is what the index holds, marked partial.
   */
  searchNotes(spaceId: string, query: string): Promise<NoteSearch | null> {
    return this.run<NoteSearch | null>(null, async (db) => {
      if (!this.#filled) return null;
      const expression = compileSearch(query);
      if (!expression) return { notes: [], partial: false };
      const notes = await matchNotes(db, spaceId, expression);
      const partial = (await unindexedCount(db)) > 0;
      if (partial) this.#indexInBackground();
      return { notes, partial };
    });
  }

  /** Hears the background pass after each batch, up to the one that finishes it. */
  onIndexProgress(listener: IndexListener): () => void {
    this.#indexListeners.add(listener);
    return () => this.#indexListeners.delete(listener);
  }

  /**
   * Indexes the notes left unindexed (by an older build, or a write that did not index) one
   * batch per store operation, each queued after what waits by then, until none is left.
   */
  #indexInBackground(): void {
    if (this.#indexing) return;
    this.#indexing = true;
    const step = async () => {
      const progress = await this.run<IndexProgress | null>(null, async (db) => {
        const waiting = await indexWaiting(db, INDEX_BATCH);
        const total = await noteCount(db);
        return { indexed: total - waiting, total };
      });
      if (progress) this.#tell(this.#indexListeners, progress);
      if (progress && progress.indexed < progress.total) setTimeout(() => void step(), 0);
      else this.#indexing = false;
    };
    void step();
  }

  /** Stamps and stores own ink ops, then tells the link listeners. */
  async saveOps(ops: readonly NewOp[]): Promise<boolean> {
    const saved = await this.run(false, async (db) => {
      await saveOps(db, ops, this.#now);
      return true;
    });
    if (saved && ops.length > 0) this.#tell(this.#linkListeners, undefined);
    return saved;
  }

  /** Stores strokes written here in this installation's run, then tells the link listeners. */
  async saveStrokes(strokes: readonly StrokeRow[]): Promise<boolean> {
    const saved = await this.run(false, async (db) => {
      await saveStrokes(db, strokes);
      return true;
    });
    if (saved && strokes.length > 0) this.#tell(this.#linkListeners, undefined);
    return saved;
  }

  /** This installation's ink-run origin. */
  linkDevice(): Promise<string | null> {
    return this.run<string | null>(null, (db) => linkDevice(db));
  }

  /** For every run held here, the highest seq held. */
  linkHave(): Promise<Record<string, number>> {
    return this.run<Record<string, number>>({}, (db) => linkHave(db));
  }

  linkBatch(origin: string, from: number, limit = 200): Promise<RunBatch | null> {
    return this.run<RunBatch | null>(null, (db) => linkBatch(db, origin, from, limit));
  }

  /**
   * Stores a batch from another device; false when it starts past what is held (a gap: the
   * sender is asked again from there).
   */
  async receiveLink(batch: RunBatch): Promise<boolean> {
    const received = await this.run(null, (db) => receiveLink(db, batch));
    if (!received?.accepted) return false;
    if (received.change) this.announce(received.change);
    return true;
  }

  /** Whether the one-time ink restore has completed; true without a database (nothing to do). */
  backupRestored(): Promise<boolean> {
    return this.run(true, async (db) => (await getMeta(db, "backup_restored")) === "1");
  }

  setBackupRestored(): Promise<void> {
    return this.run(undefined, (db) => setMeta(db, "backup_restored", "1"));
  }

  /** The local day (YYYY-MM-DD) of the last daily ink backup. */
  backupDay(): Promise<string | null> {
    return this.run<string | null>(null, (db) => getMeta(db, "backup_day"));
  }

  setBackupDay(day: string): Promise<void> {
    return this.run(undefined, (db) => setMeta(db, "backup_day", day));
  }

  /**
   * Clears what the change feed brings back, for a pass from its start; notes with unsent
   * text or a conflict and all ink stay. `alsoClear` clears the rest in the same operation.
   * Announces `wiped`.
   */
  async resyncWipe(alsoClear?: (db: SqlDatabase) => Promise<void>): Promise<boolean> {
    const wiped = await this.run(false, async (db) => {
      await resyncWipe(db);
      await alsoClear?.(db);
      this.#filled = false;
      return true;
    });
    if (wiped) this.announce({ ...emptyChangeSet(), wiped: true });
    return wiped;
  }

  /**
   * Lets go of the copy for the rest of the page and keeps its data (the session ended, and the
   * next account's copy may open the same database): operations not yet started answer their
   * fallback. Resolves once the one under way has settled.
   */
  close(): Promise<void> {
    this.#closed = true;
    return this.#tail.then(() => undefined);
  }

  /** Wipes the account's copy and detaches it: the store stays unavailable for this page. */
  async forget(): Promise<void> {
    const wiped = await this.run<SqlDatabase | null>(null, async (db) => {
      this.#state = "unavailable";
      this.#db = null;
      this.#filled = false;
      this.#held.clear();
      await accountWipe(db);
      await deleteMeta(db, "user");
      return db;
    });
    if (wiped) await this.#truncateLog(wiped);
  }

  /** After a wipe; a failure leaves the old pages to the log's next checkpoint. */
  async #truncateLog(db: SqlDatabase): Promise<void> {
    try {
      await truncateLog(db);
    } catch (error) {
      this.#warn("Local copy:", error);
    }
  }
}
