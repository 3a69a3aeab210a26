// The account's sync around its local copy: one outbox sending every kind's rows in order and
// one change feed applying every kind's lists. Each kind plugs in its row handlers and feed
// part; this module knows none of them.

import type { ApiClient } from "../api/client.ts";
import type { LocalCopy, Warn } from "../store/local-copy.ts";
import { ChangeFeed, type FeedPart } from "./change-feed.ts";
import { Outbox, type KindHandler, type Timers } from "./outbox.ts";
import { rerunning } from "./rerun.ts";

/** What a kind of record brings to the account sync. */
export interface SyncKind {
  /** Its outbox row kinds, each with the handler that sends it. */
  rows?: Iterable<readonly [string, KindHandler]>;
  /** The change page's lists it reads. */
  feed?: FeedPart;
}

export interface AccountSyncOptions {
  copy: LocalCopy;
  api: Pick<ApiClient, "getChanges">;
  /** Kicks the upload queue, before and after every sending run. */
  startUploads?: () => void;
  timers?: Timers;
  warn?: Warn;
}

export class AccountSync {
  readonly copy: LocalCopy;
  readonly outbox: Outbox;
  readonly feed: ChangeFeed;
  readonly #catchUp: () => Promise<void>;

  constructor(options: AccountSyncOptions) {
    this.copy = options.copy;
    const warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
    this.outbox = new Outbox({
      copy: options.copy,
      warn,
      ...(options.startUploads ? { startUploads: options.startUploads } : {}),
      ...(options.timers ? { timers: options.timers } : {}),
    });
    this.feed = new ChangeFeed({ copy: options.copy, api: options.api, outbox: this.outbox });
    this.#catchUp = rerunning(
      async () => {
        await this.flush();
        await this.feed.pull();
      },
      { stopped: (error) => warn("Catch-up stopped:", error) },
    );
  }

  /** Plugs a kind in: its rows are sent and its lists applied from now on. */
  add(kind: SyncKind): void {
    for (const [rowKind, handler] of kind.rows ?? []) this.outbox.register(rowKind, handler);
    if (kind.feed) this.feed.register(kind.feed);
  }

  offline(): boolean {
    return this.outbox.offline;
  }

  /** The service declared this build too old: nothing is sent or pulled any more. */
  setOutdated(): void {
    this.outbox.setOutdated();
  }

  flush(): Promise<void> {
    return this.outbox.flush();
  }

  /** Sends what waits, then pulls the change feed; one run at a time. */
  catchUp(): Promise<void> {
    return this.#catchUp();
  }

  /** Stops retrying on this page (sign-out). */
  stop(): void {
    this.outbox.stop();
  }
}
