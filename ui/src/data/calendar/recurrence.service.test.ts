// The device lists what the service lists: events with generated repetitions, times and zones
// (many near the days clocks change), each range asked of the real service and expanded here.

import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { seededRandom } from "../../../tests/support/seeded-random.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import type { CalendarEvent, EventInput, Repeat } from "./calendar-source.ts";
import { dateText, dayNumber, listOccurrences } from "./recurrence.ts";

const ZONES = [
  "UTC",
  "Europe/Paris",
  "Europe/London",
  "America/New_York",
  "America/Los_Angeles",
  "America/St_Johns",
  "America/Santiago",
  "Australia/Sydney",
  "Australia/Lord_Howe",
  "Pacific/Auckland",
  "Pacific/Chatham",
  "Pacific/Kiritimati",
  "Pacific/Pago_Pago",
  "Asia/Kolkata",
  "Asia/Kathmandu",
  "Asia/Tokyo",
];
const REPEATS: Repeat[] = ["none", "daily", "weekdays", "weekly"];
/** Days around which the clocks of the zones above change (or used to). */
const CLOCK_CHANGES = ["2025-03-09", "2025-03-30", "2025-04-06", "2025-09-28", "2025-10-26"];
const SEED = 20_251_216;

function pick<T>(next: () => number, from: readonly T[]): T {
  return from[Math.floor(next() * from.length)] as T;
}

function clock(minutes: number): string {
  return `${String(Math.floor(minutes / 60)).padStart(2, "0")}:${String(minutes % 60).padStart(2, "0")}`;
}

/** A day near a change of clocks, mostly; now and then anywhere in two years. */
function someDay(next: () => number): number {
  if (next() < 0.2) return (dayNumber("2024-06-01") as number) + Math.floor(next() * 730);
  return (dayNumber(pick(next, CLOCK_CHANGES)) as number) + Math.floor(next() * 21) - 10;
}

function someEvent(next: () => number, n: number): EventInput {
  const allDay = next() < 0.15;
  // Half the starts fall in the small hours, where clocks skip and repeat.
  const start = next() < 0.5 ? Math.floor(next() * 240) : Math.floor(next() * (24 * 60 - 1));
  const end = Math.min(start + 1 + Math.floor(next() * 300), 24 * 60 - 1);
  return {
    title: `Event ${n % 7}`,
    date: dateText(someDay(next) - Math.floor(next() * 40)),
    start: allDay ? null : clock(start),
    end: allDay ? null : clock(end),
    all_day: allDay,
    rrule: pick(next, REPEATS),
    alerts: [],
    tz: pick(next, ZONES),
    notes: "",
  };
}

describe.skipIf(!SERVICE_BIN)("the device's expansion against the service's", () => {
  const scenario = serviceScenarios({ email: "recurrence-agreement@example.test" });

  it("lists the same occurrences for generated events, ranges and viewers' zones", async () => {
    const next = seededRandom(SEED);
    const events: CalendarEvent[] = [];
    for (let n = 0; n < 100; n++) {
      events.push(
        (await scenario.direct.createCalendarItem({
          ...someEvent(next, n),
        })) as unknown as CalendarEvent,
      );
    }
    for (let round = 0; round < 60; round++) {
      const from = someDay(next) - Math.floor(next() * 10);
      const [start, end] = [dateText(from), dateText(from + Math.floor(next() * 42))];
      const zone = pick(next, ZONES);
      const listed = await scenario.direct.listCalendarItems(start, end, zone);
      expect(listOccurrences(events, start, end, zone), `${start}..${end} in ${zone}`).toEqual(
        listed,
      );
    }
  }, 60_000);
});
