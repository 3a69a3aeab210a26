// The copy's side of Space changes: reading Spaces with their waiting changes shown, queueing
// a change so that it folds into those already waiting, and what each kind sends and does
// with the service's answer. Everything runs on the store chain of LocalCopy.

import type { ServiceRecord } from "../api/client.ts";
import { statusOf } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import type { ChangeMap } from "../store/change-set.ts";
import type { SyncKind } from "../sync/account-sync.ts";
import type { Body, KindHandler, Sending } from "../sync/outbox.ts";
import {
  isSpaceKind,
  overlay,
  planChange,
  type SpaceKind,
  type WaitingRow,
} from "./space-overlay.ts";
import { deleteSpaces, saveSpaces, spaceFeed } from "./space-rows.ts";
import { sendSpaceChange, type SpaceApi } from "./space-send.ts";

export type { SpaceApi };

export interface SpaceQueueOptions {
  copy: LocalCopy;
  api: SpaceApi;
  outbox: Sending;
}

async function waitingRows(db: SqlDatabase, spaceId?: string | null): Promise<WaitingRow[]> {
  const rows = await db.select<{
    seq: number;
    kind: string;
    space_id: string | null;
    body: string;
  }>(
    "SELECT seq, kind, space_id, body FROM outbox WHERE kind LIKE 'space:%'" +
      (spaceId === undefined ? "" : " AND space_id IS ?") +
      " ORDER BY seq",
    spaceId === undefined ? [] : [spaceId],
  );
  return rows.map((row) => {
    const body = parseJson(row.body);
    return { ...row, body: typeof body === "object" && body !== null ? (body as Body) : {} };
  });
}

async function storedSpaces(db: SqlDatabase, id?: string): Promise<ServiceRecord[]> {
  const rows = await db.select<{ body: string }>(
    `SELECT body FROM spaces${id === undefined ? "" : " WHERE id = ?"}`,
    id === undefined ? [] : [id],
  );
  return rows.flatMap((row) => {
    const body = parseJson(row.body);
    return typeof body === "object" && body !== null && typeof (body as Body).id === "string"
      ? [body as ServiceRecord]
      : [];
  });
}

function idOf(body: Body): string {
  return String(body.id);
}

export class SpaceQueue {
  readonly copy: LocalCopy;
  readonly #api: SpaceApi;
  readonly #outbox: Sending;

  constructor(options: SpaceQueueOptions) {
    this.copy = options.copy;
    this.#api = options.api;
    this.#outbox = options.outbox;
  }

  /** Every Space with every waiting change shown, in display order; null while not filled. */
  spaces(): Promise<ServiceRecord[] | null> {
    return this.copy.run<ServiceRecord[] | null>(null, async (db) => {
      if (!this.copy.isFilled) return null;
      return overlay(await storedSpaces(db), await waitingRows(db), true);
    });
  }

  /**
   * One Space with its own waiting changes shown (not reorders); null when absent or
   * deleted, undefined while the copy is not filled.
   */
  space(id: string): Promise<ServiceRecord | null | undefined> {
    return this.copy.run<ServiceRecord | null | undefined>(undefined, async (db) => {
      if (!this.copy.isFilled) return undefined;
      const shown = overlay(await storedSpaces(db, id), await waitingRows(db, id), false);
      return shown.find((space) => space.id === id) ?? null;
    });
  }

  /** The ids of the newest waiting reorder, null when none waits. */
  waitingOrder(): Promise<string[] | null> {
    return this.copy.run<string[] | null>(null, async (db) => {
      const rows = await db.select<{ body: string }>(
        "SELECT body FROM outbox WHERE kind = 'space:order' ORDER BY seq DESC LIMIT 1",
      );
      const body = parseJson(rows[0]?.body);
      const ids = typeof body === "object" && body !== null ? (body as Body).ids : null;
      return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : null;
    });
  }

  /**
   * Queues a change of a Space (null for `space:order`), folded into the waiting ones where
   * it can be; false while the copy is not filled, and the caller calls the service itself.
   */
  queueSpace(kind: string, spaceId: string | null, body: Body): Promise<boolean> {
    if (!isSpaceKind(kind)) return Promise.reject(new Error(`Not a Space change: ${kind}`));
    if ((kind === "space:order") !== (spaceId === null)) {
      return Promise.reject(new Error(`A ${kind} change needs ${spaceId ? "no" : "a"} Space`));
    }
    const done = this.copy.run(false, async (db) => {
      if (!this.copy.isFilled) return false;
      await this.#queue(db, kind, spaceId, body);
      return true;
    });
    return done.then((queued) => {
      if (queued) void this.#outbox.flush();
      return queued;
    });
  }

  async #queue(db: SqlDatabase, kind: SpaceKind, spaceId: string | null, body: Body) {
    const inFlight = this.#outbox.inFlight;
    const rows = (await waitingRows(db, spaceId)).filter((row) => row.seq !== inFlight);
    const plan = planChange(rows, kind, body);
    switch (plan.action) {
      case "drop":
        return;
      case "forget":
        await deleteSpaces(db, [spaceId as string], inFlight);
        return;
      case "replace-all":
        await db.execute("DELETE FROM outbox WHERE space_id = ? AND seq IS NOT ?", [
          spaceId,
          inFlight,
        ]);
        break;
      case "fold":
        await db.execute("UPDATE outbox SET body = ? WHERE seq = ?", [
          JSON.stringify(plan.body),
          plan.seq,
        ]);
        return;
      case "insert":
        break;
    }
    await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, ?)", [
      kind,
      spaceId,
      JSON.stringify(body),
    ]);
  }

  /** Spaces from the service, newer ones taken; answers the ids taken. */
  saveSpaces(records: unknown): Promise<string[]> {
    return this.copy.run<string[]>([], (db) => saveSpaces(db, records));
  }

  /** Spaces removed on the service, with their waiting rows and materials. */
  deleteSpaces(ids: readonly string[]): Promise<void> {
    return this.copy.run(undefined, (db) => deleteSpaces(db, ids, this.#outbox.inFlight));
  }

  /** The Space kind for the account sync: its rows and its lists of the change feed. */
  kind(): SyncKind {
    return { rows: this.handlers(), feed: spaceFeed };
  }

  /** The sending side of every Space row kind, for the outbox. */
  handlers(): [string, KindHandler][] {
    const api = this.#api;
    const mine = (body: Body): ChangeMap => ({ spaceRows: [idOf(body)] });
    const saved: KindHandler["sent"] = async (db, body, answer) => {
      await saveSpaces(db, [answer]);
      return mine(body);
    };
    // A Space the service no longer has goes here too.
    const refused: KindHandler["refused"] = async (db, body, error, row) => {
      if (statusOf(error) === 404) await deleteSpaces(db, [idOf(body)], row.seq);
      return mine(body);
    };
    const send =
      (kind: SpaceKind): KindHandler["send"] =>
      (body) =>
        sendSpaceChange(api, kind, body);
    const change = (kind: SpaceKind): KindHandler => ({ send: send(kind), sent: saved, refused });
    return [
      [
        "space:create",
        {
          send: send("space:create"),
          sent: saved,
          refused: async (db, body, _error, row) => {
            await deleteSpaces(db, [idOf(body)], row.seq);
            return mine(body);
          },
        },
      ],
      ["space:fields", change("space:fields")],
      ["space:config", change("space:config")],
      ["space:tasks", change("space:tasks")],
      ["space:remove-tab", change("space:remove-tab")],
      [
        "space:order",
        {
          send: send("space:order"),
          sent: async (db, _body, answer) => ({ spaceRows: await saveSpaces(db, answer) }),
          // The order shown here falls back to the stored one.
          refused: async (_db, body) => ({
            spaceRows: Array.isArray(body.ids)
              ? body.ids.filter((id): id is string => typeof id === "string")
              : [],
          }),
        },
      ],
      [
        "space:delete",
        {
          send: send("space:delete"),
          sent: async (db, body, _answer, row) => {
            await deleteSpaces(db, [idOf(body)], row.seq);
            return mine(body);
          },
          // The stored Space shows again.
          refused: async (_db, body) => mine(body),
        },
      ],
    ];
  }
}
