// How calendar changes fold into what already waits, around the row being sent, and how change
// pages and answers settle the copy.

import { afterAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../sql/client.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import type { Body, Sending } from "../sync/outbox.ts";
import type { CalendarEvent } from "./calendar-source.ts";
import { calendarFeed, CalendarQueue } from "./calendar-queue.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

function event(id: string, title: string): CalendarEvent {
  return {
    id,
    title,
    date: "2026-05-04",
    start: "09:00",
    end: "10:00",
    all_day: false,
    rrule: "none",
    alerts: [],
    tz: "Europe/Paris",
    notes: "",
  };
}

/** A queue over a copy holding the calendar, `stored` events and `waiting` outbox rows. */
async function setUp(stored: CalendarEvent[] = [], waiting: [string, Body][] = []) {
  const { copy, db } = await filledCopy(fixture);
  await copy.filled();
  await db.execute("INSERT INTO meta (key, value) VALUES ('calendar_filled', '1')");
  for (const e of stored) {
    await db.execute("INSERT INTO calendar_events (id, body, updated_at) VALUES (?, ?, ?)", [
      e.id,
      JSON.stringify({ ...e, updated_at: "2026-01-01T00:00:00.000Z" }),
      "2026-01-01T00:00:00.000Z",
    ]);
  }
  for (const [kind, body] of waiting) {
    await db.execute("INSERT INTO outbox (kind, body) VALUES (?, ?)", [kind, JSON.stringify(body)]);
  }
  const outbox: Sending & { inFlight: number | null } = { inFlight: null, flush: async () => {} };
  const queue = new CalendarQueue({ copy, api: {} as never, outbox });
  const rows = async () =>
    (
      await db.select<{ kind: string; body: string }>("SELECT kind, body FROM outbox ORDER BY seq")
    ).map((row) => [row.kind, (JSON.parse(row.body) as Body).title ?? null]);
  const titles = async () => (await queue.events())?.map((e) => e.title).sort() ?? null;
  return { copy, db, queue, outbox, rows, titles };
}

type Step = (q: CalendarQueue) => Promise<boolean>;
const create =
  (title: string): Step =>
  (q) =>
    q.create(event("e1", title));
const replace =
  (title: string): Step =>
  (q) =>
    q.replace(event("e1", title));
const remove: Step = (q) => q.remove("e1");

describe("queueing calendar changes", () => {
  it.each<[string, boolean, Step[], (string | null)[][], string[]]>([
    [
      "a create and its edits go as one create",
      false,
      [create("a"), replace("b"), replace("c")],
      [["calendar:create", "c"]],
      ["c"],
    ],
    [
      "a create deleted before sending leaves nothing",
      false,
      [create("a"), replace("b"), remove],
      [],
      [],
    ],
    [
      "edits of a stored event go as one replace",
      true,
      [replace("b"), replace("c")],
      [["calendar:replace", "c"]],
      ["c"],
    ],
    [
      "a stored event deleted after an edit sends the delete alone",
      true,
      [replace("b"), remove],
      [["calendar:delete", null]],
      [],
    ],
    [
      "nothing queued after a waiting delete counts",
      true,
      [remove, replace("b")],
      [["calendar:delete", null]],
      [],
    ],
  ])("%s", async (_, stored, steps, rows, titles) => {
    const set = await setUp(stored ? [event("e1", "a")] : []);
    for (const step of steps) expect(await step(set.queue)).toBe(true);
    expect(await set.rows()).toEqual(rows);
    expect(await set.titles()).toEqual(titles);
  });

  it("never folds into nor drops the row being sent", async () => {
    const set = await setUp([], [["calendar:create", { ...event("e1", "a") }]]);
    set.outbox.inFlight = 1;
    await replace("b")(set.queue);
    expect(await set.rows()).toEqual([
      ["calendar:create", "a"],
      ["calendar:replace", "b"],
    ]);
    await remove(set.queue);
    expect(await set.rows()).toEqual([
      ["calendar:create", "a"],
      ["calendar:delete", null],
    ]);
  });

  it("refuses while the copy does not hold the calendar", async () => {
    const set = await setUp();
    await set.db.execute("DELETE FROM meta WHERE key = 'calendar_filled'");
    expect(await set.queue.create(event("e1", "a"))).toBe(false);
    expect(await set.queue.events()).toBeNull();
    expect(await set.rows()).toEqual([]);
  });
});

describe("change pages", () => {
  async function apply(db: SqlDatabase, lists: Record<string, unknown>, last = true) {
    return calendarFeed.apply(db, lists, null, last);
  }

  it("take newer events, keep the device's waiting version, and remove deleted ones", async () => {
    const set = await setUp([event("e1", "mine"), event("e2", "old"), event("e4", "gone")]);
    await set.queue.replace(event("e1", "mine, edited"));
    const newer = { updated_at: "2026-02-01T00:00:00.000Z" };
    const older = { updated_at: "2025-12-01T00:00:00.000Z" };
    const change = await set.copy.run(null, (db) =>
      apply(db, {
        calendar_events: [
          { ...event("e1", "theirs"), ...newer },
          { ...event("e2", "stale"), ...older },
          { ...event("e3", "new"), ...newer },
        ],
        deleted_calendar_events: [{ id: "e4" }],
      }),
    );
    expect(change).toMatchObject({ calendar: expect.any(Set) });
    expect([...(change as { calendar: Set<string> }).calendar].sort()).toEqual(["e2", "e3", "e4"]);
    expect(await set.titles()).toEqual(["mine, edited", "new", "old"]);
  });

  it("make the calendar readable only once a pass that carries its lists ends", async () => {
    const set = await setUp();
    await set.db.execute("DELETE FROM meta WHERE key = 'calendar_filled'");
    await set.copy.run(null, (db) => apply(db, { calendar_events: [event("e1", "a")] }, false));
    expect(await set.queue.events()).toBeNull();
    // An older service's last page has no calendar list: the service stays the one to ask.
    await set.copy.run(null, (db) => apply(db, {}, true));
    expect(await set.queue.events()).toBeNull();
    await set.copy.run(null, (db) => apply(db, { calendar_events: [] }, true));
    expect(await set.titles()).toEqual(["a"]);

    await set.copy.resyncWipe((db) => calendarFeed.resync!(db));
    expect(await set.db.select("SELECT id FROM calendar_events")).toEqual([]);
    expect(await set.db.select("SELECT value FROM meta WHERE key = 'calendar_filled'")).toEqual([]);
  });
});
