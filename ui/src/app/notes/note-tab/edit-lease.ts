// The edit lease of an open note: of the devices showing a note, only the lease's holder may
// change its text. A device holds it while it types and hands it back 3 seconds after its last
// change, always after saving, so the next holder has the text before it types.

import type { LiveMessage } from "../../../data/live/index.ts";
import { systemTimers, type Timers } from "../../../data/sync/outbox.ts";
import { Value, type Observable } from "../../../lib/observable.ts";

export const LEASE_HOLD_MS = 3_000;

export interface EditLeaseOptions {
  /** This page's origin id, which the service names as the holder. */
  me: string;
  /** Sends `claim` or `release` on the note's channel; false when it could not be sent. */
  send(message: { type: "claim" | "release" }): boolean;
  /** Saves what is pending and waits for every save under way. */
  settle(): Promise<void>;
  timers?: Timers;
}

export class EditLease {
  readonly #options: EditLeaseOptions;
  readonly #timers: Timers;
  readonly #holder = new Value<string | null>(null);
  #releasePending = false;
  #claimSent = false;
  #timer: unknown = null;

  constructor(options: EditLeaseOptions) {
    this.#options = options;
    this.#timers = options.timers ?? systemTimers;
  }

  /** Who may edit: this page's origin, another device's, or nobody. */
  get holder(): Observable<string | null> {
    return this.#holder;
  }

  /** Whether another device holds the lease, so this one must not change the text. */
  get heldElsewhere(): boolean {
    const holder = this.#holder.get();
    return holder !== null && holder !== this.#options.me;
  }

  /** Asked before every change of the text or title: true lets the change through. */
  ask(): boolean {
    if (this.#releasePending) return false;
    const holder = this.#holder.get();
    if (holder === this.#options.me) {
      this.#hold();
      return true;
    }
    if (holder === null) {
      // Without the channel (offline) no other device can be known to edit: typing goes on and
      // the text meets the others' through the merge.
      if (this.#options.send({ type: "claim" })) {
        this.#holder.set(this.#options.me);
        this.#hold();
      }
      return true;
    }
    if (!this.#claimSent) this.#claimSent = this.#options.send({ type: "claim" });
    return false;
  }

  /** A message of the note's channel: `token`, `release_request`, `connected`, `disconnected`. */
  take(message: LiveMessage): void {
    switch (message.type) {
      case "token": {
        const holder = typeof message.holder === "string" ? message.holder : null;
        this.#releasePending = false;
        if (holder === this.#options.me) this.#claimSent = false;
        this.#holder.set(holder);
        if (holder === this.#options.me) this.#hold();
        else this.#stopTimer();
        return;
      }
      case "release_request":
        if (this.#holder.get() !== this.#options.me) return;
        this.#releasePending = true;
        void this.release();
        return;
      case "connected":
      case "disconnected":
        this.#holder.set(null);
        this.#releasePending = false;
        this.#claimSent = false;
        this.#stopTimer();
        return;
    }
  }

  /** Gives the lease back once what is pending is saved (the tab closes, or asked to). */
  async release(): Promise<void> {
    this.#stopTimer();
    await this.#options.settle().catch(() => {});
    this.#sendRelease();
  }

  #sendRelease(): void {
    if (this.#holder.get() !== this.#options.me) return;
    this.#options.send({ type: "release" });
    this.#holder.set(null);
  }

  #hold(): void {
    this.#stopTimer();
    const timer = this.#timers.setTimeout(async () => {
      if (this.#timer !== timer) return;
      this.#timer = null;
      await this.#options.settle().catch(() => {});
      // A change made while saving holds the lease again for its own 3 seconds.
      if (this.#timer === null) this.#sendRelease();
    }, LEASE_HOLD_MS);
    this.#timer = timer;
  }

  #stopTimer(): void {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
  }
}
