import { describe, expect, it } from "vitest";
import type { EventOccurrence } from "../../data/calendar/calendar-source.ts";
import { eventItem } from "./calendar-items.ts";
import { timeOf } from "./labels.ts";
import {
  checkDraft,
  defaultAlerts,
  editDraft,
  eventInput,
  moveStart,
  newDraft,
  newStart,
  taskFields,
  withDraft,
  type Draft,
} from "./new-item.ts";

const at = (time: string) =>
  new Date(2025, 2, 4, ...(time.split(":").map(Number) as [number, number]));

function draft(fields: Partial<Draft>): Draft {
  return {
    ...newDraft({
      date: "2025-03-04",
      now: at("10:00"),
      slot: null,
      kind: "event",
      eventAlert: "10",
      spaceId: null,
    }),
    ...fields,
  };
}

describe("a new item's times", () => {
  it.each([
    { now: "10:00", slot: null, start: "10:30" },
    { now: "10:10", slot: null, start: "10:30" },
    { now: "10:29", slot: null, start: "10:30" },
    { now: "10:30", slot: null, start: "11:00" },
    { now: "22:20", slot: null, start: "22:30" },
    { now: "22:40", slot: null, start: "22:45" },
    { now: "23:50", slot: null, start: "22:45" },
    { now: "10:00", slot: 0, start: "00:00" },
    { now: "10:00", slot: 17, start: "08:30" },
    { now: "10:00", slot: 45, start: "22:30" },
    { now: "10:00", slot: 46, start: "22:45" },
  ])("at $now, slot $slot starts at $start", ({ now, slot, start }) => {
    expect(timeOf(newStart(at(now), slot))).toBe(start);
  });

  it("made at 23:00 from the grid runs 22:45 to 23:45", () => {
    const made = newDraft({
      date: "2025-03-04",
      now: at("09:00"),
      slot: 46,
      kind: "event",
      eventAlert: "10",
      spaceId: null,
    });
    expect([timeOf(made.start), timeOf(made.end)]).toEqual(["22:45", "23:45"]);
  });

  it.each([
    { from: ["09:00", "10:00"], start: "11:00", to: ["11:00", "12:00"] },
    { from: ["09:00", "09:05"], start: "10:00", to: ["10:00", "10:15"] },
    { from: ["09:00", "11:00"], start: "22:30", to: ["22:30", "23:45"] },
    { from: ["09:00", "09:30"], start: "23:45", to: ["23:45", "23:45"] },
  ])("moving $from to start at $start gives $to", ({ from, start, to }) => {
    const minutes = (t: string) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3));
    const moved = moveStart(
      { start: minutes(from[0] as string), end: minutes(from[1] as string) },
      minutes(start),
    );
    expect([timeOf(moved.start), timeOf(moved.end)]).toEqual(to);
  });

  it.each([
    ["10", [10]],
    ["0", [0]],
    ["1440", [1440]],
    ["none", []],
    ["", []],
    ["soon", []],
  ])("the alert setting %j starts with %j", (setting, alerts) => {
    expect(defaultAlerts(setting)).toEqual(alerts);
  });
});

describe("checks before saving", () => {
  it.each([
    { case: "an event with a title", fields: { title: "Call" }, errors: {} },
    {
      case: "a blank event",
      fields: { title: "  " },
      errors: { title: "Give the event a title." },
    },
    {
      case: "a blank task without a Space",
      fields: { kind: "task" as const, title: "" },
      errors: { title: "Give the task a name.", space: "Pick the Space this task belongs to." },
    },
    {
      case: "a task without a Space",
      fields: { kind: "task" as const, title: "Pay" },
      errors: { space: "Pick the Space this task belongs to." },
    },
    {
      case: "a task in a Space",
      fields: { kind: "task" as const, title: "Pay", spaceId: "s" },
      errors: {},
    },
    {
      case: "an end before the start",
      fields: { title: "Call", start: 600, end: 570 },
      errors: { end: "The end time must be after the start." },
    },
    {
      case: "an end equal to the start",
      fields: { title: "Call", start: 600, end: 600 },
      errors: { end: "The end time must be after the start." },
    },
    {
      case: "all day ignores the times",
      fields: { title: "Trip", start: 600, end: 600, allDay: true },
      errors: {},
    },
  ])("$case", ({ fields, errors }) => {
    expect(checkDraft(draft(fields))).toEqual(errors);
  });
});

describe("what a save sends", () => {
  it("an event: trimmed title, times, zone and the kept note lines", () => {
    const sent = eventInput(
      draft({
        title: "  Call  ",
        alerts: [60, 5],
        notes: " first \n\n  \nsecond",
        repeat: "weekly",
      }),
      "Europe/Paris",
    );
    expect(sent).toEqual({
      title: "Call",
      date: "2025-03-04",
      start: "10:30",
      end: "11:30",
      all_day: false,
      rrule: "weekly",
      alerts: [5, 60],
      tz: "Europe/Paris",
      notes: "first\nsecond",
    });
  });

  it("an all-day event has no times", () => {
    const sent = eventInput(draft({ title: "Trip", allDay: true }), "UTC");
    expect([sent.start, sent.end, sent.all_day]).toEqual([null, null, true]);
  });

  it("a task: name, due date, priority and note lines", () => {
    expect(
      taskFields(draft({ kind: "task", title: " Pay ", priority: "high", notes: "a\n \n b" })),
    ).toEqual({ name: "Pay", due: "2025-03-04", priority: "high", notes: ["a", "b"] });
  });

  it("editing starts from the series, with 9 to 10 when it has no times", () => {
    const occurrence: EventOccurrence = {
      id: "e1",
      title: "Stand-up",
      date: "2025-03-06",
      start: null,
      end: null,
      all_day: true,
      rrule: "daily",
      alerts: [0],
      notes: "n",
      series: { date: "2025-03-03", start: null, end: null },
    };
    const edited = editDraft(occurrence);
    expect(edited).toMatchObject({
      eventId: "e1",
      date: "2025-03-03",
      allDay: true,
      repeat: "daily",
    });
    expect([timeOf(edited.start), timeOf(edited.end)]).toEqual(["09:00", "10:00"]);
  });
});

describe("the draft among the items", () => {
  const series: EventOccurrence = {
    id: "e1",
    title: "Gym",
    date: "2025-03-04",
    start: "09:00",
    end: "10:00",
    all_day: false,
    rrule: "daily",
    alerts: [],
    notes: "",
    series: { date: "2025-03-03", start: "09:00", end: "10:00" },
  };
  const items = ["2025-03-03", "2025-03-04"].map((date) => eventItem({ ...series, date }));

  it("an edited event gives up its place on the draft's day only", () => {
    const shown = withDraft(items, { ...editDraft(series), title: "Gym!" });
    expect(shown.map((item) => [item.id, item.title, item.date])).toEqual([
      ["event:e1:2025-03-04", "Gym", "2025-03-04"],
      ["draft:e1", "Gym!", "2025-03-03"],
    ]);
  });

  it("a new untitled task shows as an all-day draft with no title", () => {
    const shown = withDraft([], draft({ kind: "task" }));
    expect(shown).toMatchObject([{ id: "draft:new", title: "(No title)", allDay: true }]);
  });

  it("no draft leaves the items as they are", () => {
    expect(withDraft(items, null)).toEqual(items);
  });
});
