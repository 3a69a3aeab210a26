// The parts of the page that hold or send account data (the local copy, the outbox, the
// ink backup, the live hub) register here when they start, so that signing out can reach
// them without this module knowing each one, and so that the account's work ends in one
// place however its session ends.

import { ifAvailable, type HostCommand, type HostInvoke } from "../../lib/host.ts";
import { setRelaySecret } from "../relay/secret.ts";
import type { Unsent } from "./sign-out-warning.ts";

export interface AccountPart {
  /** Sends what it can (for at most about 8 seconds) and reports what is still unsent. */
  flushBeforeLeave?(): Promise<Unsent>;
  /** Backs up everything it holds; true when nothing is left out. */
  saveAll?(): Promise<boolean>;
  /** Wipes what this device keeps for the account. */
  forget?(): Promise<void>;
  /** Stops work tied to the session for good; resolves once nothing of it runs any more. */
  stop?(): void | Promise<void>;
}

// What the host keeps for the account. Each belongs to an optional native feature, which this
// build of the host may lack (that is fine) or which may fail (that is written to the console);
// none may stop the account's end.
const HOST_RELEASES: [HostCommand, (host: HostInvoke) => Promise<unknown>][] = [
  ["relay_set_secret", (host) => setRelaySecret(host, null)],
  ["alerts_clear", (host) => host("alerts_clear", {})],
  ["direct_link_stop", (host) => host("direct_link_stop", {})],
];

export class AccountParts implements Iterable<AccountPart> {
  readonly #host: HostInvoke | null;
  readonly #parts = new Set<AccountPart>();
  #ending: Promise<void> | null = null;

  /** `host`: the host's commands; null in a plain browser. */
  constructor(host: HostInvoke | null) {
    this.#host = host;
  }

  /** Registers a part; the function given back removes it. */
  add(part: AccountPart): () => void {
    // A part that starts after the end belongs to the next account's work.
    this.#ending = null;
    this.#parts.add(part);
    return () => this.#parts.delete(part);
  }

  [Symbol.iterator](): Iterator<AccountPart> {
    return [...this.#parts][Symbol.iterator]();
  }

  /**
   * Ends the account's work on this page: every part stops, at once and only once, and is let
   * go; then the host lets go of what it keeps for the account. Signing out comes here, and so
   * does a session the auth service ended, so that the next account to sign in in this window
   * starts alone. Until another part registers, calling again changes nothing.
   */
  end(): Promise<void> {
    this.#ending ??= this.#end();
    return this.#ending;
  }

  async #end(): Promise<void> {
    const parts = [...this.#parts];
    this.#parts.clear();
    const stopped = parts.map(async (part) => {
      try {
        await part.stop?.();
      } catch (error) {
        console.warn("Could not stop the account's work:", error);
      }
    });
    const host = this.#host;
    const released = host
      ? HOST_RELEASES.map(([command, release]) =>
          ifAvailable(release(host)).catch((failure: unknown) =>
            console.warn(`Signing out: ${command} failed:`, failure),
          ),
        )
      : [];
    await Promise.all([...stopped, ...released]);
  }
}
