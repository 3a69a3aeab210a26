// Calendar files in and out: fixtures written after RFC 5545's own examples (all-day events, a
// time zone definition, repetition with exceptions), what is left out and why, and files this
// calendar writes reading back as the same events.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { CalendarEvent, EventInput } from "./calendar-source.ts";
import { CalendarFileError, exportCalendar, importCalendar } from "./ical.ts";

const DEVICE = "Europe/Paris";

function fixture(name: string): string {
  return readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8");
}

function event(fields: Partial<EventInput>): EventInput {
  return {
    title: "",
    date: "",
    start: null,
    end: null,
    all_day: false,
    rrule: "none",
    alerts: [],
    tz: DEVICE,
    notes: "",
    ...fields,
  };
}

describe("importing a calendar file", () => {
  it.each([
    {
      file: "all-day.ics",
      events: [
        event({ title: "Day off", date: "1997-11-03", all_day: true, notes: "Back on Tuesday" }),
      ],
      skipped: [
        ["Our Blissful Anniversary", "It repeats yearly in a way the calendar cannot."],
        ["Festival International de Jazz de Montreal", "It lasts several days."],
      ],
    },
    {
      file: "time-zone.ics",
      events: [
        event({
          title: "XYZ Project Review",
          date: "1998-03-12",
          start: "08:30",
          end: "09:30",
          tz: "America/New_York",
          alerts: [15],
          notes: "Project XYZ Review Meeting",
        }),
        // Defined only by the file: read at the same moment in the device's zone (EDT → CEST).
        event({ title: "Quarterly call", date: "2026-07-01", start: "15:00", end: "16:00" }),
        event({ title: "Launch", date: "2026-03-15", start: "23:00", end: "23:30", tz: "UTC" }),
      ],
      skipped: [],
    },
    {
      file: "recurring.ics",
      events: [
        event({
          title: "Commute",
          date: "1997-09-02",
          start: "08:00",
          end: "08:30",
          rrule: "weekdays",
          tz: "America/New_York",
        }),
        event({
          title: "Choir",
          date: "1997-09-02",
          start: "17:00",
          end: "18:00",
          rrule: "weekly",
          alerts: [60, 1440],
          tz: "America/New_York",
        }),
      ],
      skipped: [
        ["Weekly, one week off", "It repeats but skips some dates."],
        ["Stand-up", "Some of its occurrences were changed on their own."],
        ["First Friday", "It repeats monthly in a way the calendar cannot."],
        ["Ten mornings", "It stops repeating after a date or a number of times."],
        ["Odd alert", "It has an alert the calendar does not offer (7 minutes before)."],
      ],
    },
  ])("$file: keeps what the calendar can hold and says why the rest was left out", (c) => {
    const imported = importCalendar(fixture(c.file), DEVICE);
    expect(imported.events).toEqual(c.events);
    expect(imported.skipped.map((s) => [s.title, s.reason])).toEqual(c.skipped);
  });

  it.each([
    ["plain text", "Lunch at noon"],
    ["another kind of file", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nEND:VCARD\r\n"],
    ["a calendar cut short", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"],
  ])("refuses %s", (_, text) => {
    expect(() => importCalendar(text, DEVICE)).toThrow(CalendarFileError);
  });

  it("leaves out a timed event without an end, or one ending on another day", () => {
    const text = [
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//test//EN",
      "BEGIN:VEVENT",
      "UID:a",
      "DTSTAMP:20260101T000000Z",
      "DTSTART;TZID=Europe/Paris:20260105T090000",
      "SUMMARY:No end",
      "END:VEVENT",
      "BEGIN:VEVENT",
      "UID:b",
      "DTSTAMP:20260101T000000Z",
      "DTSTART;TZID=Europe/Paris:20260105T230000",
      "DTEND;TZID=Europe/Paris:20260106T010000",
      "SUMMARY:Late",
      "END:VEVENT",
      "END:VCALENDAR",
      "",
    ].join("\r\n");
    expect(importCalendar(text, DEVICE)).toEqual({
      events: [],
      skipped: [
        { uid: "a", title: "No end", reason: "It has a start time but no end." },
        { uid: "b", title: "Late", reason: "It ends on another day than it starts." },
      ],
    });
  });
});

describe("exporting events", () => {
  const events: CalendarEvent[] = [
    {
      id: "0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a01",
      ...event({
        title: "Stand-up; daily, with commas",
        date: "2026-03-02",
        start: "09:30",
        end: "09:45",
        rrule: "weekdays",
        alerts: [0, 5],
        tz: "America/New_York",
        notes: "Board first\nThen demos",
      }),
    },
    {
      id: "0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a02",
      ...event({ title: "Holiday", date: "2026-12-31", all_day: true, rrule: "weekly" }),
    },
    {
      id: "0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a03",
      ...event({ title: "Launch", date: "2026-03-15", start: "23:00", end: "23:30", tz: "UTC" }),
    },
    {
      id: "0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a04",
      ...event({ title: "Gym", date: "2026-03-04", start: "07:00", end: "08:00", rrule: "daily" }),
    },
  ];

  it("writes a file that reads back as the same events", () => {
    const imported = importCalendar(exportCalendar(events), DEVICE);
    expect(imported.skipped).toEqual([]);
    expect(imported.events).toEqual(events.map(({ id: _id, ...input }) => input));
  });

  it("names zones and dates as other calendar programs read them", () => {
    const text = exportCalendar(events, new Date("2026-03-01T12:00:00Z"));
    const lines = text.split("\r\n");
    expect(lines[0]).toBe("BEGIN:VCALENDAR");
    expect(lines).toEqual(
      expect.arrayContaining([
        "VERSION:2.0",
        "UID:0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a01",
        "DTSTAMP:20260301T120000Z",
        "DTSTART;TZID=America/New_York:20260302T093000",
        "DTEND;TZID=America/New_York:20260302T094500",
        "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
        "TRIGGER:-PT5M",
        "DTSTART;VALUE=DATE:20261231",
        "DTEND;VALUE=DATE:20270101",
        "DTSTART:20260315T230000Z",
      ]),
    );
    expect(text.endsWith("END:VCALENDAR\r\n")).toBe(true);
  });

  it("defines each zone it names, so a program without zone data places the times right", () => {
    const text = exportCalendar(events, new Date("2026-03-01T12:00:00Z"));
    const lines = text.split("\r\n");
    expect(lines.filter((line) => line.startsWith("TZID:"))).toEqual([
      "TZID:America/New_York",
      "TZID:Europe/Paris",
    ]);
    expect(text).toContain(
      "BEGIN:DAYLIGHT\r\nDTSTART:20260308T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400",
    );
    expect(text).toContain(
      "BEGIN:STANDARD\r\nDTSTART:20261101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500",
    );
    // Renamed past recognition, the zone is read through the file's own definition.
    const summer: CalendarEvent = {
      ...events[0]!,
      id: "0d3c1c53-0d5e-4b8e-9a40-9c4a3f5b1a05",
      date: "2026-07-01",
      start: "09:00",
      end: "10:00",
    };
    const renamed = exportCalendar([events[0]!, summer]).replaceAll("America/New_York", "Eastern");
    const read = importCalendar(renamed, DEVICE).events;
    expect(read.map((e) => [e.date, e.start, e.end, e.tz])).toEqual([
      ["2026-03-02", "15:30", "15:45", DEVICE],
      ["2026-07-01", "15:00", "16:00", DEVICE],
    ]);
  });
});
