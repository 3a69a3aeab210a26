// The signed-in account's work on this page (its local copy, sync and live socket): started
// when the account's workspace first asks for it, and gone when the account's work ends, so
// that whoever signs in next in this window, even the same account again, starts afresh.

import type { AccountParts } from "./account-parts.ts";

export class AccountWork<T> {
  readonly #parts: AccountParts;
  readonly #start: (userId: string) => T;
  #current: { userId: string; work: T } | null = null;

  /** `start` registers with `parts` whatever must stop when the account's work ends. */
  constructor(parts: AccountParts, start: (userId: string) => T) {
    this.#parts = parts;
    this.#start = start;
  }

  /** The account's work, started on first use. */
  for(userId: string): T {
    if (this.#current?.userId === userId) return this.#current.work;
    const current = { userId, work: this.#start(userId) };
    this.#current = current;
    this.#parts.add({
      stop: () => {
        if (this.#current === current) this.#current = null;
      },
    });
    return current.work;
  }
}
