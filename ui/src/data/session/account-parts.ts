// The parts of the page that hold or send account data (the local copy, the outbox, the
// ink backup, the live hub) register here when they start, so that signing out can reach
// them without this module knowing each one.

import type { Unsent } from "./sign-out-warning.ts";

export interface AccountPart {
  /** Sends what it can (for at most about 8 seconds) and reports what is still unsent. */
  flushBeforeLeave?(): Promise<Unsent>;
  /** Backs up everything it holds; true when nothing is left out. */
  saveAll?(): Promise<boolean>;
  /** Wipes what this device keeps for the account. */
  forget?(): Promise<void>;
  /** Stops work tied to the session. */
  stop?(): void;
}

export class AccountParts implements Iterable<AccountPart> {
  readonly #parts = new Set<AccountPart>();

  /** Registers a part; the function given back removes it. */
  add(part: AccountPart): () => void {
    this.#parts.add(part);
    return () => this.#parts.delete(part);
  }

  [Symbol.iterator](): Iterator<AccountPart> {
    return [...this.#parts][Symbol.iterator]();
  }
}
