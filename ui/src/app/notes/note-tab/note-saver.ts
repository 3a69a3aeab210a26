// The saver of one note: typed fields wait 600 ms for more typing, then go out one save after
// another; a failed save keeps them and tries again after 5 seconds, doubling up to a minute.
// One saver per note serves every view of it while the page lives, until it is idle and the
// last view has let it go.

import { statusOf } from "../../../data/api/errors.ts";
import type { TextFields } from "../../../data/notes/note-queue.ts";
import { systemTimers, type Timers } from "../../../data/sync/outbox.ts";
import { Value, type Observable } from "../../../lib/observable.ts";

export type SaveStatus = "saving" | "unsaved" | "saved";

const TYPING_PAUSE_MS = 600;
const FIRST_RETRY_MS = 5_000;
const LONGEST_RETRY_MS = 60_000;

export interface NoteSaverOptions {
  /** Saves the fields; rejects with the service's error. */
  save(fields: TextFields): Promise<unknown>;
  /** A save refused because the note is being edited elsewhere (409): its fields were dropped. */
  onConflict?(): void;
  timers?: Timers;
  warn?: (message: string, error: unknown) => void;
}

/** Removes U+FEFF, which the editor uses to hold the caret and which is never saved. */
export function withoutCaretMarks(fields: TextFields): TextFields {
  const clean: TextFields = {};
  if (fields.title !== undefined) clean.title = fields.title.replace(/\uFEFF/g, "");
  if (fields.content !== undefined) clean.content = fields.content.replace(/\uFEFF/g, "");
  return clean;
}

function isEmpty(fields: TextFields): boolean {
  return fields.title === undefined && fields.content === undefined;
}

export class NoteSaver {
  readonly #options: NoteSaverOptions;
  readonly #timers: Timers;
  readonly #status = new Value<SaveStatus>("saved");
  #pending: TextFields = {};
  #timer: unknown = null;
  #retry: unknown = null;
  #retryDelay = FIRST_RETRY_MS;
  #inFlight = 0;
  #chain: Promise<void> = Promise.resolve();

  constructor(options: NoteSaverOptions) {
    this.#options = options;
    this.#timers = options.timers ?? systemTimers;
  }

  get status(): Observable<SaveStatus> {
    return this.#status;
  }

  /** Nothing pending, no timer, nothing in flight. */
  get idle(): boolean {
    return (
      isEmpty(this.#pending) && this.#timer === null && this.#retry === null && this.#inFlight === 0
    );
  }

  /** Takes typed fields; a later value of a field replaces an earlier one. */
  queue(fields: TextFields): void {
    this.#pending = { ...this.#pending, ...withoutCaretMarks(fields) };
    this.#status.set("saving");
    this.#clearTimers();
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      void this.flush();
    }, TYPING_PAUSE_MS);
  }

  /**
   * Saves what is pending now, after the saves before it; settles when that save, and so every
   * save under way, has.
   */
  flush(): Promise<void> {
    this.#clearTimers();
    const taken = this.#pending;
    this.#pending = {};
    if (isEmpty(taken)) return this.#chain;
    this.#inFlight += 1;
    this.#chain = this.#chain.then(() => this.#save(taken));
    return this.#chain;
  }

  /** Drops pending fields, such as those a change from elsewhere replaced. */
  discard(names: readonly (keyof TextFields)[]): void {
    for (const name of names) delete this.#pending[name];
    if (!isEmpty(this.#pending)) return;
    this.#clearTimers();
    if (this.#inFlight === 0) this.#status.set("saved");
  }

  /** Hands over what is pending without saving it (the page is going). */
  takePending(): TextFields {
    this.#clearTimers();
    const taken = this.#pending;
    this.#pending = {};
    if (this.#inFlight === 0) this.#status.set("saved");
    return taken;
  }

  /** Puts fields back under what is pending now (pending values win). */
  putBack(fields: TextFields): void {
    this.#pending = { ...fields, ...this.#pending };
    if (!isEmpty(this.#pending)) this.#status.set("saving");
  }

  #clearTimers(): void {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    if (this.#retry !== null) this.#timers.clearTimeout(this.#retry);
    this.#timer = null;
    this.#retry = null;
  }

  #settledStatus(): void {
    const waiting = !isEmpty(this.#pending) || this.#timer !== null || this.#inFlight > 0;
    this.#status.set(waiting ? "saving" : "saved");
  }

  async #save(taken: TextFields): Promise<void> {
    try {
      await this.#options.save(taken);
      this.#inFlight -= 1;
      this.#retryDelay = FIRST_RETRY_MS;
      this.#settledStatus();
    } catch (error) {
      this.#inFlight -= 1;
      if (statusOf(error) === 409) {
        this.#settledStatus();
        this.#options.onConflict?.();
        return;
      }
      this.#options.warn?.("Could not save the note:", error);
      this.#pending = { ...taken, ...this.#pending };
      this.#status.set("unsaved");
      if (this.#timer !== null) return;
      if (this.#retry !== null) this.#timers.clearTimeout(this.#retry);
      this.#retry = this.#timers.setTimeout(() => {
        this.#retry = null;
        void this.flush();
      }, this.#retryDelay);
      this.#retryDelay = Math.min(this.#retryDelay * 2, LONGEST_RETRY_MS);
    }
  }
}

/** The savers of the page, one per note, kept while a view holds them or they are busy. */
export class NoteSavers {
  readonly #held = new Map<string, { saver: NoteSaver; views: number }>();

  /** The note's saver for one view; `release` lets it go once that view closes. */
  acquire(noteId: string, make: () => NoteSaver): { saver: NoteSaver; release(): void } {
    let entry = this.#held.get(noteId);
    if (!entry) this.#held.set(noteId, (entry = { saver: make(), views: 0 }));
    entry.views += 1;
    const held = entry;
    let released = false;
    return {
      saver: held.saver,
      release: () => {
        if (released) return;
        released = true;
        held.views -= 1;
        const drop = () => {
          if (held.views > 0 || this.#held.get(noteId) !== held) return true;
          if (!held.saver.idle) return false;
          this.#held.delete(noteId);
          return true;
        };
        // A saver still retrying is dropped once it has saved.
        void held.saver.flush().finally(() => {
          if (drop()) return;
          const stop = held.saver.status.subscribe((status) => {
            if (status === "saved" && drop()) stop();
          });
        });
      },
    };
  }

  /** Whether the page holds a saver for the note. */
  has(noteId: string): boolean {
    return this.#held.has(noteId);
  }
}
