// The change feed: pages of what changed on the service since the stored cursor, each applied
// whole in one store operation. Every kind registers the lists it reads from a page and how it
// applies them; lists no kind reads (from a newer service) are passed over.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { statusOf } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { changeSetOf, hasChanges, type ChangeMap, type ChangeSet } from "../store/change-set.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { getMeta, setMeta } from "../store/sql-helpers.ts";

/** The lists of a page a part reads; a list the page lacks is absent. */
export type FeedLists = Readonly<Record<string, unknown>>;

export interface FeedPart {
  /** The page's lists it reads. */
  lists: readonly string[];
  /** A first fill completes only on a final page carrying this list. */
  fillsWith?: string;
  /** Clears what its lists will bring again when the service asks for a pass from the start. */
  resync?(db: SqlDatabase): Promise<void>;
  /**
   * Applies the lists inside the page's store operation, after the parts registered before
   * it; `inFlight` is the outbox row being sent, which it must neither fold into nor drop;
   * `last` tells the page that ends a pass (nothing more to pull for now).
   */
  apply(
    db: SqlDatabase,
    lists: FeedLists,
    inFlight: number | null,
    last: boolean,
  ): Promise<ChangeMap | void>;
}

export interface ChangeFeedOptions {
  copy: LocalCopy;
  api: Pick<ApiClient, "getChanges">;
  /** The outbox whose row being sent the parts spare, and whose outdated state stops pulling. */
  outbox: { readonly inFlight: number | null; readonly outdated: boolean };
}

export class ChangeFeed {
  readonly #copy: LocalCopy;
  readonly #api: Pick<ApiClient, "getChanges">;
  readonly #outbox: ChangeFeedOptions["outbox"];
  readonly #parts: FeedPart[] = [];

  constructor(options: ChangeFeedOptions) {
    this.#copy = options.copy;
    this.#api = options.api;
    this.#outbox = options.outbox;
  }

  /** Applies `part` to every page, after the parts registered before it. */
  register(part: FeedPart): void {
    this.#parts.push(part);
  }

  /** Pulls every page since the stored cursor; false when the pull could not complete. */
  async pull(): Promise<boolean> {
    if (this.#outbox.outdated || this.#copy.state === "unavailable") return false;
    let cursor = await this.#copy.run<string | null | undefined>(undefined, (db) =>
      getMeta(db, "cursor"),
    );
    if (cursor === undefined) return false;
    let wiped = false;
    for (;;) {
      let page: ServiceRecord;
      try {
        page = await this.#api.getChanges(String(Number(cursor ?? 0) || 0));
      } catch (error) {
        if (statusOf(error) !== 410 || wiped) return false;
        wiped = true;
        if (!(await this.#copy.resyncWipe((db) => this.#resync(db)))) return false;
        cursor = null;
        continue;
      }
      const change = await this.#copy.run(null, (db) => this.#applyPage(db, page));
      if (!change) return false;
      if (hasChanges(change)) this.#copy.announce(change);
      cursor = String(page.cursor);
      if (page.more !== true) return true;
    }
  }

  async #resync(db: SqlDatabase): Promise<void> {
    for (const part of this.#parts) await part.resync?.(db);
  }

  async #applyPage(db: SqlDatabase, page: ServiceRecord): Promise<ChangeSet> {
    const inFlight = this.#outbox.inFlight;
    const maps: (ChangeMap | void)[] = [];
    for (const part of this.#parts) {
      const lists = Object.fromEntries(
        part.lists.filter((list) => list in page).map((list) => [list, page[list]]),
      );
      maps.push(await part.apply(db, lists, inFlight, page.more !== true));
    }
    if (page.cursor !== undefined && page.cursor !== null) {
      await setMeta(db, "cursor", String(page.cursor));
    }
    const fills =
      page.more !== true &&
      !this.#copy.isFilled &&
      this.#parts.every((part) => !part.fillsWith || Array.isArray(page[part.fillsWith]));
    if (fills) {
      await setMeta(db, "filled", "1");
      this.#copy.markFilled();
    }
    const change = changeSetOf(...maps);
    change.filled = fills;
    return change;
  }
}
