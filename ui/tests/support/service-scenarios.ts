// Scenarios against the reference service for Node tests: one service per test file, reached by
// devices through a loopback proxy that plays "offline", and a `direct` client for setting up
// and looking that never goes through the proxy.

import { randomUUID } from "node:crypto";
import { afterAll, beforeAll } from "vitest";
import type { ApiClient } from "../../src/data/api/client.ts";
import type { SessionSource } from "../../src/data/api/transport.ts";
import type { SqlDatabase } from "../../src/data/sql/client.ts";
import type { LocalCopy } from "../../src/data/store/local-copy.ts";
import { filledCopy, storeFixture } from "../../src/data/store/testing.ts";
import { NoteQueue } from "../../src/data/notes/note-queue.ts";
import { documentInkFeed } from "../../src/data/store/ink-feed.ts";
import { AccountSync, type SyncKind } from "../../src/data/sync/account-sync.ts";
import type { Body, Sending } from "../../src/data/sync/outbox.ts";
import { testClient } from "./api-client.ts";
import {
  SERVICE_BIN,
  outageProxy,
  signIn,
  startService,
  type OutageProxy,
  type RunningService,
} from "./reference-service.ts";

/** What a device's queue is built from: its copy, client and account outbox. */
export interface DeviceParts {
  copy: LocalCopy;
  api: ApiClient;
  outbox: Sending;
}

/** A queue whose kind the device's account sync carries. */
export interface DeviceQueue {
  kind(): SyncKind;
}

export interface Device<Queues extends readonly DeviceQueue[]> {
  /** The device's account sync: its queues' kinds, then notes and document ink. */
  sync: AccountSync;
  notes: NoteQueue;
  copy: LocalCopy;
  /** The device's database, straight through the bridge. */
  db: SqlDatabase;
  /** The device's client, through the proxy. */
  api: ApiClient;
  queues: Queues;
  /** "METHOD path" of every request the device sent, in order. */
  requests: string[];
  /** What the device's account sync warned about. */
  warnings: string[];
  /** The rows waiting in the outbox, in sending order, bodies parsed. */
  outbox(): Promise<{ kind: string; body: Body }[]>;
}

export interface ServiceScenarios {
  /** The proxy the devices talk through; its `mode` plays "offline". */
  readonly proxy: OutageProxy;
  /** Straight to the service, as the same user. */
  readonly direct: ApiClient;
  /**
   * A device with its own filled copy, talking through the proxy. `queues` builds the queues
   * whose kinds its account sync carries besides notes.
   */
  device<Queues extends readonly DeviceQueue[] = []>(
    queues?: (parts: DeviceParts) => Queues,
  ): Promise<Device<Queues>>;
  /** Runs `work` with every connection through the proxy refused. */
  offline<T>(work: () => Promise<T>): Promise<T>;
  /** A new Space on the service; answers its id. */
  newSpace(name?: string): Promise<string>;
}

/** The value a `beforeAll` below has set. */
function ready<T>(value: T | undefined): T {
  if (value === undefined) throw new Error("the reference service is not running");
  return value;
}

/**
 * Starts the reference service before the enclosing suite's tests and stops it after them, the
 * direct client signed in as `email` and sending `directOrigin` when given.
 */
export function serviceScenarios(options: {
  email: string;
  directOrigin?: string;
}): ServiceScenarios {
  const fixture = storeFixture();
  let service: RunningService | undefined;
  let proxy: OutageProxy | undefined;
  let session: SessionSource | undefined;
  let direct: ApiClient | undefined;

  beforeAll(async () => {
    if (!SERVICE_BIN) throw new Error("TROVEK_SERVICE_BIN names no service binary");
    service = await startService(SERVICE_BIN);
    proxy = await outageProxy(service.url);
    session = await signIn(service, options.email);
    direct = testClient(service.url, {
      session,
      ...(options.directOrigin === undefined ? {} : { originId: options.directOrigin }),
    });
  });

  afterAll(async () => {
    await proxy?.close();
    await service?.stop();
    fixture.close();
  });

  return {
    get proxy() {
      return ready(proxy);
    },

    get direct() {
      return ready(direct);
    },

    async device<Queues extends readonly DeviceQueue[] = []>(
      queues?: (parts: DeviceParts) => Queues,
    ): Promise<Device<Queues>> {
      const requests: string[] = [];
      const warnings: string[] = [];
      const api = testClient(ready(proxy).url, {
        session: ready(session),
        fetch: (input, init) => {
          requests.push(`${init?.method ?? "GET"} ${new URL(String(input)).pathname}`);
          return fetch(input, init);
        },
      });
      const { copy, db } = await filledCopy(fixture);
      // Retries are the test's to make: no timer sends behind its back.
      const timers = { setTimeout: () => null, clearTimeout: () => {} };
      const sync = new AccountSync({
        copy,
        api,
        timers,
        warn: (message) => warnings.push(message),
      });
      const built = queues?.({ copy, api, outbox: sync.outbox }) ?? ([] as unknown as Queues);
      const notes = new NoteQueue({ copy, api, sync });
      for (const queue of built) sync.add(queue.kind());
      sync.add(notes.kind());
      sync.add({ feed: documentInkFeed });
      const outbox = async () =>
        (
          await db.select<{ kind: string; body: string }>(
            "SELECT kind, body FROM outbox ORDER BY seq",
          )
        ).map((row) => ({ kind: row.kind, body: JSON.parse(row.body) as Body }));
      return { sync, notes, copy, db, api, queues: built, requests, warnings, outbox };
    },

    async offline<T>(work: () => Promise<T>): Promise<T> {
      const through = ready(proxy);
      through.mode = "refuse";
      try {
        return await work();
      } finally {
        through.mode = "pass";
      }
    },

    async newSpace(name = "Space"): Promise<string> {
      const id = randomUUID();
      await ready(direct).createSpace({ id, name, at: new Date().toISOString() });
      return id;
    },
  };
}
