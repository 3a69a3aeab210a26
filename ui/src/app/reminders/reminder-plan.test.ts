import { describe, expect, it } from "vitest";
import type { EventItem, TaskItem } from "../calendar/calendar-items.ts";
import {
  alertBody,
  alertRecord,
  dueCheck,
  planReminders,
  readReminder,
  snoozed,
  toastDuration,
  toastText,
  wakeAt,
  withToasts,
  workingList,
  type Reminder,
} from "./reminder-plan.ts";

const at = (day: number, hour: number, minute = 0) =>
  new Date(2026, 11, day, hour, minute).getTime();
const MIN = 60_000;

function task(fields: Partial<TaskItem> = {}): TaskItem {
  return {
    id: "task:s1:t1",
    kind: "task",
    title: "Send the invoice",
    date: "2026-12-16",
    start: null,
    end: null,
    allDay: true,
    color: "",
    source: "trovek",
    spaceId: "s1",
    spaceName: "Work",
    priority: "high",
    taskId: "t1",
    ...fields,
  };
}

function event(fields: Partial<EventItem> = {}): EventItem {
  const date = fields.date ?? "2026-12-16";
  return {
    id: `event:e1:${date}`,
    kind: "event",
    title: "Stand-up",
    date,
    start: "10:00",
    end: "10:15",
    allDay: false,
    color: "",
    source: "trovek",
    eventId: "e1",
    notes: "",
    rrule: "none",
    alerts: [10, 0],
    series: { date, start: "10:00", end: "10:15" },
    occurrence: {} as EventItem["occurrence"],
    ...fields,
  };
}

const keysAndTimes = (reminders: Reminder[]) => reminders.map((r) => [r.key, r.fireAt]);

describe("planning reminders", () => {
  it.each([
    {
      name: "a task reminds on its day at the task time",
      items: [task()],
      taskTime: "08:00",
      expected: [["task:s1:t1|2026-12-16|due", at(16, 8)]],
    },
    {
      name: "with the task time off, tasks give nothing",
      items: [task()],
      taskTime: "off",
      expected: [],
    },
    {
      name: "a timed event reminds once per offset before its start",
      items: [event()],
      taskTime: "09:00",
      expected: [
        ["event:e1:2026-12-16|2026-12-16|10", at(16, 9, 50)],
        ["event:e1:2026-12-16|2026-12-16|0", at(16, 10)],
      ],
    },
    {
      name: "a day before crosses into the previous day",
      items: [event({ alerts: [1440] })],
      taskTime: "09:00",
      expected: [["event:e1:2026-12-16|2026-12-16|1440", at(15, 10)]],
    },
    {
      name: "an all-day event reminds at the task time",
      items: [event({ allDay: true, start: null, end: null, alerts: [0, 60] })],
      taskTime: "17:00",
      expected: [["event:e1:2026-12-16|2026-12-16|day", at(16, 17)]],
    },
    {
      name: "an all-day event reminds at 09:00 when the task time is off",
      items: [event({ allDay: true, start: null, end: null })],
      taskTime: "off",
      expected: [["event:e1:2026-12-16|2026-12-16|day", at(16, 9)]],
    },
    {
      name: "an event without alerts gives nothing",
      items: [event({ alerts: [] })],
      taskTime: "09:00",
      expected: [],
    },
    {
      name: "reminders come earliest first across items",
      items: [task({ date: "2026-12-17" }), event()],
      taskTime: "09:00",
      expected: [
        ["event:e1:2026-12-16|2026-12-16|10", at(16, 9, 50)],
        ["event:e1:2026-12-16|2026-12-16|0", at(16, 10)],
        ["task:s1:t1|2026-12-17|due", at(17, 9)],
      ],
    },
  ])("$name", ({ items, taskTime, expected }) => {
    expect(keysAndTimes(planReminders(items, taskTime))).toEqual(expected);
  });
});

describe("what a notification says", () => {
  const reminder = (item: TaskItem | EventItem, fireAt: number): Reminder => ({
    key: "k",
    fireAt,
    item,
  });

  it.each([
    ["a task due today", reminder(task(), at(16, 9)), "Due today · Work"],
    ["a task without a Space name", reminder(task({ spaceName: "" }), at(16, 9)), "Due today"],
    ["an all-day event today", reminder(event({ allDay: true }), at(16, 9)), "All day today"],
    [
      "an all-day event tomorrow",
      reminder(event({ allDay: true, date: "2026-12-17" }), at(16, 9)),
      "All day, Thursday, December 17",
    ],
    ["a timed event today", reminder(event(), at(16, 9, 50)), "Starts at 10:00 AM"],
    [
      "a timed event reminded the day before",
      reminder(event({ start: "13:30" }), at(15, 13, 30)),
      "Starts at 1:30 PM, Wednesday, December 16",
    ],
    [
      "another year shows its year",
      reminder(task({ date: "2027-01-01" }), at(31, 9)),
      "Due Friday, January 1, 2027 · Work",
    ],
  ])("%s", (_, r, expected) => {
    expect(alertBody(r)).toBe(expected);
  });

  it("hands the reminder itself back with every action, and reads it again", () => {
    const planned = planReminders([event()], "09:00")[0]!;
    const record = alertRecord(planned);
    expect(record).toMatchObject({
      key: planned.key,
      fireAt: planned.fireAt,
      title: "Stand-up",
      kind: "event",
    });
    expect(readReminder(record.payload)).toEqual(planned);
  });

  it.each([
    ["not JSON", "{"],
    ["no key", JSON.stringify({ fireAt: 1, item: task() })],
    ["a time that is not a number", JSON.stringify({ key: "k", fireAt: "soon", item: task() })],
    [
      "an item of no known kind",
      JSON.stringify({ key: "k", fireAt: 1, item: { ...task(), kind: "note" } }),
    ],
    ["null", "null"],
  ])("a payload that is %s is skipped", (_, payload) => {
    expect(readReminder(payload)).toBeNull();
  });
});

describe("the in-app due check", () => {
  const planned = planReminders([event()], "09:00"); // 9:50 and 10:00

  it.each([
    {
      name: "each reminder falls due once as time passes, even across a reload",
      checks: [
        [null, at(16, 9, 49)],
        [at(16, 9, 49), at(16, 9, 50)],
        [at(16, 9, 50), at(16, 9, 55)],
        [at(16, 9, 55), at(16, 10)],
      ],
      due: [[], ["|10"], [], ["|0"]],
    },
    {
      name: "one missed by 10 minutes while asleep is still shown",
      checks: [[at(16, 9, 0), at(16, 10, 10)]],
      due: [["|0"]],
    },
    {
      name: "one missed by 20 minutes while asleep is not",
      checks: [[at(16, 9, 0), at(16, 10, 10) + 10 * MIN]],
      due: [[]],
    },
    {
      name: "the first check ever shows nothing already past",
      checks: [[null, at(16, 10, 5)]],
      due: [[]],
    },
  ])("$name", ({ checks, due }) => {
    const seen = checks.map(([last, now]) =>
      dueCheck(planned, last ?? null, now!).due.map((r) => r.key.slice(r.key.lastIndexOf("|"))),
    );
    expect(seen).toEqual(due);
  });

  it("says when the next reminder goes off", () => {
    expect(dueCheck(planned, null, at(16, 9, 50)).next).toBe(at(16, 10));
    expect(dueCheck(planned, null, at(16, 10)).next).toBeNull();
  });

  it.each([
    ["the next reminder when it is soonest", at(16, 9, 40), at(16, 9, 50), at(16, 9, 50)],
    ["at most half an hour", at(16, 9), at(16, 11), at(16, 9, 30)],
    ["midnight, so the window moves", at(16, 23, 50), null, at(17, 0)],
  ])("wakes at %s", (_, now, next, expected) => {
    expect(wakeAt(next, now)).toBe(expected + 50);
  });
});

describe("snoozes and toasts", () => {
  const planned = planReminders([event()], "09:00");

  it("a snooze in storage joins the working list and old ones fall away", () => {
    const now = at(16, 10);
    const stored = snoozed([], planned[1]!, 5, now);
    expect(stored).toEqual([
      { key: `${planned[1]!.key}|snooze|${now}`, fireAt: now + 5 * MIN, item: planned[1]!.item },
    ]);
    expect(workingList(planned, stored, now).map((r) => r.fireAt)).toEqual([
      at(16, 9, 50),
      at(16, 10),
      at(16, 10, 5),
    ]);
    const later = now + 30 * MIN;
    expect(workingList(planned, stored, later)).toHaveLength(2);
    expect(snoozed(stored, planned[0]!, 10, later)).toHaveLength(1);
  });

  it("a fourth toast pushes the oldest out; a toast shown again is replaced in place", () => {
    const r = (key: string) => ({ ...planned[0]!, key });
    let shown = withToasts([], [r("a"), r("b"), r("c")]);
    shown = withToasts(shown, [r("d")]);
    expect(shown.map((t) => t.key)).toEqual(["b", "c", "d"]);
    const again = { ...r("c"), fireAt: 1 };
    expect(withToasts(shown, [again])).toEqual([shown[0], again, shown[2]]);
  });

  it.each([
    [45, "45 min"],
    [60, "1 hr"],
    [90, "1 hr 30 min"],
    [1409, "23 hr 29 min"],
    [1410, "1 day"],
    [2880, "2 days"],
  ])("a duration of %i minutes reads %s", (minutes, expected) => {
    expect(toastDuration(minutes)).toBe(expected);
  });

  it.each([
    [
      "a task due today",
      task(),
      at(16, 9),
      "Send the invoice is due today",
      "Task · Work · High priority",
    ],
    [
      "a task due tomorrow without priority",
      task({ date: "2026-12-17", priority: "" }),
      at(16, 9),
      "Send the invoice is due on Thursday, December 17",
      "Task · Work",
    ],
    ["an event soon", event(), at(16, 9, 50), "Stand-up", "Starts in 10 min · 10:00 AM"],
    ["an event starting", event(), at(16, 10), "Stand-up", "Starting now · 10:00 AM"],
    ["an event started", event(), at(16, 11, 30), "Stand-up", "Started 1 hr 30 min ago · 10:00 AM"],
    ["an all-day event", event({ allDay: true }), at(16, 9), "Stand-up", "Today · All day"],
  ])("a toast for %s", (_, item, now, title, detail) => {
    expect(toastText({ key: "k", fireAt: now, item }, now)).toEqual({ title, detail });
  });
});
