// The desktop app's calendar against the reference service, through a proxy that plays
// "offline": what it lists from the copy, what its outbox sends, and what the change feed
// brings from elsewhere.

import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { Value } from "../../lib/observable.ts";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import { unsent } from "../sync/index.ts";
import { CalendarQueue } from "./calendar-queue.ts";
import type { EventInput } from "./calendar-source.ts";
import { LocalCalendar } from "./local-calendar.ts";
import { ServiceCalendar } from "./service-calendar.ts";

const DENTIST: EventInput = {
  title: "Dentist",
  date: "2026-05-04",
  start: "09:00",
  end: "09:30",
  all_day: false,
  rrule: "none",
  alerts: [10],
  tz: "Europe/Paris",
  notes: "",
};
const WEEK = ["2026-05-03", "2026-05-09", "Europe/Paris"] as const;

describe.skipIf(!SERVICE_BIN)("the calendar kept in the copy", () => {
  const scenario = serviceScenarios({
    email: "local-calendar@example.test",
    directOrigin: "another-device",
  });
  const { offline } = scenario;

  /** A device whose account sync carries the calendar; `caughtUp` makes its first pass. */
  async function device({ caughtUp = true } = {}) {
    const opened = await scenario.device((parts) => [new CalendarQueue(parts)] as const);
    const [queue] = opened.queues;
    const news = { calendarChanged: new Value(0), reconnected: new Value(0) };
    const calendar = new LocalCalendar({
      queue,
      copy: opened.copy,
      service: new ServiceCalendar(opened.api, news),
      news,
      catchUp: () => opened.sync.catchUp(),
    });
    const moves: number[] = [];
    calendar.changed.subscribe((count) => moves.push(count));
    if (caughtUp) await opened.sync.catchUp();
    return { ...opened, calendar, news, moves };
  }

  async function titlesOnService(): Promise<string[]> {
    return (await scenario.direct.listCalendarItems(...WEEK)).map((o) => String(o.title)).sort();
  }

  it("reads the service until its copy holds the calendar, then reads the copy offline", async () => {
    const made = await scenario.direct.createCalendarItem({ ...DENTIST, title: "Before the pass" });
    const { calendar, sync } = await device({ caughtUp: false });
    expect((await calendar.list(...WEEK)).map((o) => o.title)).toContain("Before the pass");
    expect((await calendar.events()).map((e) => e.id)).toContain(made.id);
    await expect(offline(() => calendar.list(...WEEK))).rejects.toThrow();
    await expect(offline(() => calendar.events())).rejects.toThrow();

    await sync.catchUp();
    const kept = await offline(() => calendar.events());
    expect(kept.filter((e) => e.id === made.id)).toEqual([
      expect.objectContaining({ ...DENTIST, title: "Before the pass", id: made.id }),
    ]);
    const listed = await offline(() => calendar.list(...WEEK));
    expect(listed.filter((o) => o.id === made.id)).toEqual(
      await scenario.direct
        .listCalendarItems(...WEEK)
        .then((all) => all.filter((o) => o.id === made.id)),
    );
    await scenario.direct.deleteCalendarItem(String(made.id));
  });

  it("keeps offline changes in one waiting row per event and sends them when back", async () => {
    const { calendar, outbox, sync, moves, copy } = await device();
    // Each change starts a try at sending; offline, it fails and the row waits again.
    const kept = await offline(async () => {
      const lunch = await calendar.create({ ...DENTIST, title: "Lunch" });
      await sync.flush();
      await calendar.replace(lunch.id, { ...DENTIST, title: "Long lunch", end: "11:00" });
      await sync.flush();
      const dropped = await calendar.create({ ...DENTIST, title: "Never sent" });
      await sync.flush();
      await calendar.remove(dropped.id);
      await sync.flush();
      return lunch;
    });
    expect(await outbox()).toEqual([
      {
        kind: "calendar:create",
        body: { ...DENTIST, title: "Long lunch", end: "11:00", id: kept.id },
      },
    ]);
    expect((await calendar.list(...WEEK)).map((o) => [o.title, o.end])).toEqual([
      ["Long lunch", "11:00"],
    ]);
    // Signing out now would lose it: the warning counts it as an event, not a Space.
    expect(await unsent(copy)).toEqual({ notes: 0, spaces: 0, events: 1, files: 0 });
    expect(moves.length).toBeGreaterThanOrEqual(4);

    await sync.flush();
    expect(await outbox()).toEqual([]);
    const onService = await scenario.direct.listCalendarItems(...WEEK);
    expect(onService.map((o) => [o.id, o.title])).toEqual([[kept.id, "Long lunch"]]);
    await scenario.direct.deleteCalendarItem(kept.id);
  });

  it("sends offline edits and the deletion of an event the service has", async () => {
    const made = await scenario.direct.createCalendarItem({ ...DENTIST, rrule: "daily" });
    const id = String(made.id);
    const { calendar, outbox, sync } = await device();
    await offline(async () => {
      await calendar.replace(id, { ...DENTIST, rrule: "daily", title: "Dentist, moved" });
      await sync.flush();
      await calendar.replace(id, { ...DENTIST, rrule: "weekdays", title: "Dentist, again" });
      await sync.flush();
    });
    expect((await outbox()).map((row) => [row.kind, row.body.title])).toEqual([
      ["calendar:replace", "Dentist, again"],
    ]);
    expect((await calendar.list(...WEEK)).map((o) => o.date)).toEqual([
      "2026-05-04",
      "2026-05-05",
      "2026-05-06",
      "2026-05-07",
      "2026-05-08",
    ]);
    await sync.flush();
    expect(await titlesOnService()).toEqual(Array(5).fill("Dentist, again"));

    await offline(async () => {
      await calendar.remove(id);
      await sync.flush();
    });
    expect(await calendar.list(...WEEK)).toEqual([]);
    expect(await titlesOnService()).toHaveLength(5);
    await sync.flush();
    expect(await titlesOnService()).toEqual([]);
  });

  it("takes changes made elsewhere from the change feed, but not over its own waiting ones", async () => {
    const { calendar, sync, news, moves } = await device();
    const mine = await scenario.direct.createCalendarItem({ ...DENTIST, title: "Mine" });
    const theirs = await scenario.direct.createCalendarItem({ ...DENTIST, title: "Theirs" });
    await sync.catchUp();
    await offline(async () => {
      await calendar.replace(String(mine.id), { ...DENTIST, title: "Mine, edited here" });
      await sync.flush();
    });
    await scenario.direct.updateCalendarItem(String(mine.id), {
      ...DENTIST,
      title: "Mine, edited there",
    });
    await scenario.direct.deleteCalendarItem(String(theirs.id));
    const before = moves.length;
    // A live `calendar` event pulls the feed (the flush is refused, so only the pull lands).
    news.calendarChanged.set(1);
    await offline(() => sync.catchUp());
    await sync.catchUp();
    expect(moves.length).toBeGreaterThan(before);
    expect((await calendar.list(...WEEK)).map((o) => o.title)).toEqual(["Mine, edited here"]);
    expect(await titlesOnService()).toEqual(["Mine, edited here"]);
    await scenario.direct.deleteCalendarItem(String(mine.id));
  });

  it("forgets an edit of an event deleted on the service before the edit was sent", async () => {
    const made = await scenario.direct.createCalendarItem({ ...DENTIST, title: "Cancelled" });
    const { calendar, outbox, sync, warnings } = await device();
    await offline(async () => {
      await calendar.replace(String(made.id), { ...DENTIST, title: "Cancelled, edited" });
      await sync.flush();
    });
    await scenario.direct.deleteCalendarItem(String(made.id));
    await sync.flush();
    expect(await outbox()).toEqual([]);
    expect(await calendar.list(...WEEK)).toEqual([]);
    expect(warnings).toEqual(["Server refused unsent calendar:replace:"]);
  });

  it("makes events with ids of its own, so a device's event keeps its id on the service", async () => {
    const { calendar } = await device({ caughtUp: false });
    const id = randomUUID();
    const fallback = new LocalCalendar({
      queue: {
        events: async () => null,
        create: async () => false,
        replace: async () => false,
        remove: async () => false,
      },
      copy: { onChange: () => () => {} },
      service: new ServiceCalendar(scenario.direct, {
        calendarChanged: new Value(0),
        reconnected: new Value(0),
      }),
      news: { calendarChanged: new Value(0), reconnected: new Value(0) },
      catchUp: () => {},
      newId: () => id,
    });
    const made = await fallback.create({ ...DENTIST, title: "Straight to the service" });
    expect(made.id).toBe(id);
    expect((await calendar.list(...WEEK)).map((o) => o.id)).toEqual([id]);
    await scenario.direct.deleteCalendarItem(id);
  });
});
