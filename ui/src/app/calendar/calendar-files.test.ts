// Calendar files from the drawer: an import adds what the file holds event by event and sums up
// what it left out, a file that is not a calendar adds nothing, and an export reads back.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ApiError } from "../../data/api/errors.ts";
import type { CalendarEvent, EventInput } from "../../data/calendar/calendar-source.ts";
import { CalendarFileError, importCalendar } from "../../data/calendar/ical.ts";
import {
  addedText,
  calendarFile,
  fileNameFor,
  importFile,
  progressText,
  type ImportProgress,
} from "./calendar-files.ts";

const DEVICE = "Europe/Paris";

function fixture(name: string): string {
  return readFileSync(new URL(`../../data/calendar/fixtures/${name}`, import.meta.url), "utf8");
}

/** A calendar that records what it was asked to make, failing for the titles in `refuse`. */
function recording(refuse: Record<string, Error> = {}) {
  const made: EventInput[] = [];
  return {
    made,
    create: async (event: EventInput): Promise<CalendarEvent> => {
      const failure = refuse[event.title];
      if (failure) throw failure;
      made.push(event);
      return { ...event, id: `e${made.length}` };
    },
  };
}

describe("importing a calendar file", () => {
  it("adds every event the calendar can hold and lists the rest with their reasons", async () => {
    const text = fixture("recurring.ics");
    const parsed = importCalendar(text, DEVICE);
    const source = recording();
    const progress: ImportProgress[] = [];

    const summary = await importFile(source, text, DEVICE, (p) => progress.push(p));

    expect(source.made).toEqual(parsed.events);
    expect(summary.added).toBe(parsed.events.length);
    expect(summary.skipped).toEqual(parsed.skipped);
    expect(summary.skipped.map((s) => s.title)).toContain("First Friday");
    const total = parsed.events.length;
    expect(progress).toEqual([
      ...parsed.events.map((_, done) => ({ done, total })),
      { done: total, total },
    ]);
  });

  it("goes on past an event that fails to save, and says why it was left out", async () => {
    const text = fixture("recurring.ics");
    const parsed = importCalendar(text, DEVICE);
    const titles = parsed.events.map((e) => e.title);
    expect(titles.length).toBeGreaterThanOrEqual(2);
    const [refused, offline] = titles as [string, string];
    const source = recording({
      [refused]: new ApiError("An account holds at most 1000 calendar events", { status: 422 }),
      [offline]: new ApiError("Failed to fetch"),
    });

    const summary = await importFile(source, text, DEVICE);

    expect(summary.added).toBe(titles.length - 2);
    expect(source.made.map((e) => e.title)).toEqual(titles.slice(2));
    expect(summary.skipped.slice(parsed.skipped.length)).toEqual([
      { uid: null, title: refused, reason: "An account holds at most 1000 calendar events" },
      {
        uid: null,
        title: offline,
        reason: "It couldn't be saved. Check your connection and try again.",
      },
    ]);
  });

  it.each([
    ["plain text", "Lunch with Sam on Friday"],
    ["a contact card", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Sam\r\nEND:VCARD\r\n"],
    ["an empty file", ""],
  ])("refuses %s and adds nothing", async (_name, text) => {
    const source = recording();
    await expect(importFile(source, text, DEVICE)).rejects.toBeInstanceOf(CalendarFileError);
    expect(source.made).toEqual([]);
  });
});

describe("the words of an import", () => {
  it.each([
    [0, "No events were added."],
    [1, "Added 1 event."],
    [12, "Added 12 events."],
  ])("%i added reads %s", (added, text) => {
    expect(addedText(added)).toBe(text);
  });

  it.each([
    [{ done: 0, total: 40 }, "Adding event 1 of 40…"],
    [{ done: 39, total: 40 }, "Adding event 40 of 40…"],
    [{ done: 40, total: 40 }, "Adding event 40 of 40…"],
  ])("progress %o reads %s", (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });
});

describe("exporting", () => {
  const saved = (fields: Partial<CalendarEvent>): CalendarEvent => ({
    id: "x",
    title: "Event",
    date: "2026-05-04",
    start: "09:00",
    end: "10:00",
    all_day: false,
    rrule: "none",
    alerts: [],
    tz: DEVICE,
    notes: "",
    ...fields,
  });

  it("writes the series by first day and start, and they read back as the same events", () => {
    const events = [
      saved({ id: "c", title: "Later", date: "2026-06-01" }),
      saved({ id: "b", title: "Stand-up", rrule: "weekdays", start: "10:00", end: "10:15" }),
      saved({ id: "a", title: "Trip", all_day: true, start: null, end: null, alerts: [1440] }),
    ];
    const file = calendarFile(events, new Date("2026-05-01T00:00:00Z"));
    const back = importCalendar(file, "America/New_York");
    expect(back.skipped).toEqual([]);
    expect(back.events.map((e) => e.title)).toEqual(["Trip", "Stand-up", "Later"]);
    expect(back.events[1]).toEqual({ ...events[1], id: undefined, tz: DEVICE });
  });

  it.each([
    ["Dentist", "dentist.ics"],
    ["Q3 review: budget & hiring", "q3-review-budget-hiring.ics"],
    ["Café à Noël", "cafe-a-noel.ics"],
    ["../../etc/passwd", "etc-passwd.ics"],
    ["会議", "event.ics"],
    ["   ", "event.ics"],
    ["a".repeat(80), `${"a".repeat(60)}.ics`],
  ])("names the file of %j %s", (title, name) => {
    expect(fileNameFor(title)).toBe(name);
  });
});
