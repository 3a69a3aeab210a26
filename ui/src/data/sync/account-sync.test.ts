// A kind plugs into the account sync with one registration: its rows go out in `seq` order
// among every other kind's, and its list of a change page is applied in the page's store
// operation and announced under its own key. No note kind is registered here.

import { afterAll, expect, it } from "vitest";
import type { ServiceRecord } from "../api/client.ts";
import { ApiError } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { SpaceQueue, type SpaceApi } from "../spaces/space-queue.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import { getMeta } from "../store/sql-helpers.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { AccountSync, type SyncKind } from "./account-sync.ts";
import type { OutboxStatus } from "./outbox.ts";

declare module "../store/change-set.ts" {
  interface ChangeKeys {
    /** Pins stored or changed: the made-up kind of these tests. */
    pins: true;
  }
}

const fixture = storeFixture();
afterAll(() => fixture.close());

const SPACE = "space-1";
const noTimers = { setTimeout: () => null, clearTimeout: () => {} };

type Body = Record<string, unknown>;

async function savePins(db: SqlDatabase, pins: readonly ServiceRecord[]): Promise<string[]> {
  for (const pin of pins) {
    await db.execute(
      "INSERT INTO pins (id, label) VALUES (?, ?) ON CONFLICT (id) DO UPDATE SET label = excluded.label",
      [String(pin.id), String(pin.label)],
    );
  }
  return pins.map((pin) => String(pin.id));
}

async function setUp(page: ServiceRecord = {}, failures: number[] = []) {
  const opened = await filledCopy(fixture);
  await opened.copy.filled(); // opens the store
  await opened.db.execute("CREATE TABLE pins (id TEXT PRIMARY KEY, label TEXT NOT NULL)");
  const calls: string[] = [];
  /** What the pin part saw of the store while it applied its list. */
  const seen: { spaces: string[]; cursor: string | null }[] = [];
  const sync = new AccountSync({
    copy: opened.copy,
    api: {
      getChanges: async () => {
        const status = failures.shift();
        if (status) throw new ApiError("Gone", { status });
        return page;
      },
    },
    timers: noTimers,
    warn: () => {},
  });
  const pins: SyncKind = {
    rows: [
      [
        "pin:set",
        {
          send: async (body) => {
            if (body.id === "down") throw new ApiError("Network down");
            calls.push(`pin ${String(body.id)}`);
            return body;
          },
          sent: async (db, _body, answer) => ({ pins: await savePins(db, [answer as Body]) }),
          refused: async () => {},
        },
      ],
    ],
    feed: {
      lists: ["pins"],
      async apply(db, lists) {
        const spaces = await db.select<{ id: string }>("SELECT id FROM spaces");
        seen.push({ spaces: spaces.map((row) => row.id), cursor: await getMeta(db, "cursor") });
        return { pins: await savePins(db, Array.isArray(lists.pins) ? lists.pins : []) };
      },
      resync: async (db) => {
        await db.execute("DELETE FROM pins");
      },
    },
  };
  const spaceApi: Pick<SpaceApi, "updateSpace"> = {
    updateSpace: async (id, fields) => {
      calls.push(`space ${id}`);
      return { id, ...fields, updated_at: "2030-01-01T00:00:00.000Z" };
    },
  };
  const spaces = new SpaceQueue({
    copy: opened.copy,
    api: spaceApi as SpaceApi,
    outbox: sync.outbox,
  });
  sync.add(spaces.kind());
  sync.add(pins);
  const changes: ChangeSet[] = [];
  opened.copy.onChange((change) => changes.push(change));
  return { ...opened, sync, calls, seen, changes };
}

async function queue(
  db: SqlDatabase,
  rows: [string, string | null, Body | string][],
): Promise<void> {
  for (const [kind, space, body] of rows) {
    await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, ?)", [
      kind,
      space,
      typeof body === "string" ? body : JSON.stringify(body),
    ]);
  }
}

it("sends a registered kind's rows strictly by seq among another kind's", async () => {
  const { db, sync, calls, changes } = await setUp();
  await queue(db, [
    ["pin:set", null, { id: "p1", label: "first" }],
    ["space:fields", SPACE, { id: SPACE, fields: { name: "A" } }],
    ["pin:set", null, { id: "p2", label: "second" }],
    ["space:fields", SPACE, { id: SPACE, fields: { name: "B" } }],
    ["pin:set", null, { id: "p1", label: "third" }],
  ]);
  await sync.flush();
  expect(calls).toEqual(["pin p1", `space ${SPACE}`, "pin p2", `space ${SPACE}`, "pin p1"]);
  expect(await db.select("SELECT * FROM outbox")).toEqual([]);
  expect(await db.select("SELECT id, label FROM pins ORDER BY id")).toEqual([
    { id: "p1", label: "third" },
    { id: "p2", label: "second" },
  ]);
  expect(changes.map((change) => [...changed(change, "pins")])).toEqual([
    ["p1"],
    [],
    ["p2"],
    [],
    ["p1"],
  ]);
  expect(changes.map((change) => [...changed(change, "spaceRows")])).toEqual([
    [],
    [SPACE],
    [],
    [SPACE],
    [],
  ]);
});

it.each<[string, [string, string | null, Body | string][], string[], OutboxStatus]>([
  [
    "every row sent",
    [["pin:set", null, { id: "p1", label: "first" }]],
    ["pin p1"],
    { offline: false, waiting: 0, stuck: false },
  ],
  [
    "a row of a kind nobody registered holds back the rows after it",
    [
      ["pin:set", null, { id: "p1", label: "first" }],
      ["note:text", null, { id: "n1" }],
      ["pin:set", null, { id: "p2", label: "second" }],
    ],
    ["pin p1"],
    { offline: true, waiting: 2, stuck: true },
  ],
  [
    "a damaged row holds back the rows after it",
    [
      ["pin:set", null, "{not json"],
      ["pin:set", null, { id: "p2", label: "second" }],
    ],
    [],
    { offline: true, waiting: 2, stuck: true },
  ],
  [
    "a row the service cannot be reached for waits, and so do the rows after it",
    [
      ["pin:set", null, { id: "down", label: "first" }],
      ["pin:set", null, { id: "p2", label: "second" }],
    ],
    [],
    { offline: true, waiting: 2, stuck: false },
  ],
])("%s; the status tells", async (_, rows, sent, status) => {
  const { db, sync, calls } = await setUp();
  const told: OutboxStatus[] = [];
  sync.outbox.status.subscribe((now) => told.push(now));
  await queue(db, rows);
  await sync.flush();
  expect(calls).toEqual(sent);
  expect(sync.offline()).toBe(status.offline);
  expect(sync.outbox.status.get()).toEqual(status);
  expect(told).toEqual(status.waiting === 0 ? [] : [status]);
  // Rows that go without a run of the loop (sign-out, a Space deleted) are counted again.
  await db.execute("DELETE FROM outbox");
  await sync.outbox.recount();
  expect(sync.outbox.status.get()).toEqual({ offline: status.offline, waiting: 0, stuck: false });
});

it("applies a registered list of a change page in its one store operation, under its own key", async () => {
  const { db, copy, sync, seen, changes } = await setUp({
    cursor: 7,
    more: false,
    spaces: [{ id: SPACE, name: "S", updated_at: "2030-01-01T00:00:00.000Z" }],
    pins: [
      { id: "p1", label: "one" },
      { id: "p2", label: "two" },
    ],
    // No note kind is registered: a list nobody reads is passed over.
    notes: [{ id: "n1", space_id: SPACE, title: "T" }],
  });
  await sync.catchUp();
  // The Space part, registered first, had already written; the cursor moves after every part.
  expect(seen).toEqual([{ spaces: [SPACE], cursor: null }]);
  expect(await db.select("SELECT id, label FROM pins ORDER BY id")).toEqual([
    { id: "p1", label: "one" },
    { id: "p2", label: "two" },
  ]);
  expect(await db.select("SELECT id FROM notes")).toEqual([]);
  expect(await copy.run(null, (store) => getMeta(store, "cursor"))).toBe("7");
  expect(changes).toHaveLength(1);
  expect([...changed(changes[0]!, "pins")]).toEqual(["p1", "p2"]);
  expect([...changed(changes[0]!, "spaceRows")]).toEqual([SPACE]);
});

it("a pass from the start clears what the kind's list brings again, then applies the page", async () => {
  const page = { cursor: 3, more: false, spaces: [], pins: [{ id: "p2", label: "kept" }] };
  const { db, sync, changes } = await setUp(page, [410]);
  await db.execute("INSERT INTO pins (id, label) VALUES ('p1', 'gone on the service')");
  await sync.catchUp();
  expect(await db.select("SELECT id, label FROM pins")).toEqual([{ id: "p2", label: "kept" }]);
  expect(changes.map((change) => change.wiped)).toEqual([true, false]);
  expect(changes[1]!.filled).toBe(true);
});
