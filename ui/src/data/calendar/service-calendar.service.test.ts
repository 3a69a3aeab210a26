// The service's calendar through the source the drawer reads: what it lists after each change,
// and when it tells the drawer to reload.

import { describe, expect, it } from "vitest";
import { Value } from "../../lib/observable.ts";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import type { EventInput } from "./calendar-source.ts";
import { ServiceCalendar } from "./service-calendar.ts";

const standup: EventInput = {
  title: "Stand-up",
  date: "2026-03-02",
  start: "09:30",
  end: "09:45",
  all_day: false,
  rrule: "weekdays",
  alerts: [5],
  tz: "Europe/Paris",
  notes: "Board first",
};

function calendarOf(scenario: ReturnType<typeof serviceScenarios>) {
  const news = { calendarChanged: new Value(0), reconnected: new Value(0) };
  const calendar = new ServiceCalendar(scenario.direct, news);
  const moves: number[] = [];
  calendar.changed.subscribe((count) => moves.push(count));
  return { calendar, news, moves };
}

describe.skipIf(!SERVICE_BIN)("the service's calendar", () => {
  const scenario = serviceScenarios({ email: "service-calendar@example.test" });

  it("lists what it made, replaced and deleted, and moves `changed` with each", async () => {
    const { calendar, moves } = calendarOf(scenario);
    const made = await calendar.create(standup);
    expect(made).toMatchObject({ ...standup, id: expect.any(String) });

    const week = await calendar.list("2026-03-01", "2026-03-07", "Europe/Paris");
    expect(week.map((o) => o.date)).toEqual([
      "2026-03-02",
      "2026-03-03",
      "2026-03-04",
      "2026-03-05",
      "2026-03-06",
    ]);
    expect(week[0]).toMatchObject({
      id: made.id,
      title: "Stand-up",
      start: "09:30",
      end: "09:45",
      series: { date: "2026-03-02", start: "09:30", end: "09:45" },
    });

    // The series once, in its own zone, however many days it occurs on.
    const events = await calendar.events();
    expect(events.filter((e) => e.id === made.id)).toEqual([
      expect.objectContaining({ ...standup, id: made.id }),
    ]);

    const moved = await calendar.replace(made.id, { ...standup, rrule: "none", title: "Review" });
    expect(moved).toMatchObject({ id: made.id, title: "Review", rrule: "none" });
    const after = await calendar.list("2026-03-01", "2026-03-07", "Europe/Paris");
    expect(after.map((o) => [o.date, o.title])).toEqual([["2026-03-02", "Review"]]);

    await calendar.remove(made.id);
    expect(await calendar.list("2026-03-01", "2026-03-07", "Europe/Paris")).toEqual([]);
    expect(moves).toEqual([1, 2, 3]);
  });

  it("passes refusals on and does not move `changed` for them", async () => {
    const { calendar, moves } = calendarOf(scenario);
    await expect(calendar.create({ ...standup, title: "  " })).rejects.toMatchObject({
      status: 400,
      message: "Give the event a title.",
    });
    await expect(calendar.replace("no-such-event", standup)).rejects.toMatchObject({
      status: 404,
    });
    await expect(calendar.remove("no-such-event")).rejects.toMatchObject({ status: 404 });
    expect(moves).toEqual([]);
  });

  it("moves `changed` on a change from elsewhere and on a reconnection", () => {
    const { news, moves } = calendarOf(scenario);
    news.calendarChanged.set(1);
    news.reconnected.set(1);
    news.reconnected.set(2);
    expect(moves).toEqual([1, 2, 3]);
  });
});
