import { describe, expect, it } from "vitest";
import { ApiError } from "../../data/api/errors.ts";
import { eventItem, type TaskItem } from "./calendar-items.ts";
import { clampWidth, storedWidth } from "./drawer-width.ts";
import { allDayChips, cellLines, failureText, itemDetail, itemWhen } from "./item-text.ts";

describe("month cells", () => {
  it.each([
    // (height − 26) ÷ 16 lines fit, at least 1, at most 6.
    { height: 90, count: 3, shown: 3, hidden: 0 },
    { height: 90, count: 4, shown: 4, hidden: 0 },
    { height: 90, count: 5, shown: 3, hidden: 2 },
    { height: 30, count: 1, shown: 1, hidden: 0 },
    { height: 30, count: 2, shown: 0, hidden: 2 },
    { height: 400, count: 6, shown: 6, hidden: 0 },
    { height: 400, count: 9, shown: 5, hidden: 4 },
    { height: 90, count: 0, shown: 0, hidden: 0 },
  ])("a $height px cell with $count items shows $shown", ({ height, count, shown, hidden }) => {
    expect(cellLines(height, count)).toEqual({ shown, hidden });
  });
});

describe("all-day chips in the week view", () => {
  const chips = (...ids: string[]) => ids.map((id) => ({ id }));
  it.each([
    { ids: ["a", "b", "c"], shown: ["a", "b", "c"], hidden: 0 },
    { ids: ["a", "b", "c", "d"], shown: ["a", "b"], hidden: 2 },
    { ids: ["a", "b", "c", "draft:new", "e"], shown: ["a", "b", "draft:new"], hidden: 2 },
    { ids: [], shown: [], hidden: 0 },
  ])("$ids show $shown", ({ ids, shown, hidden }) => {
    const laid = allDayChips(chips(...ids), 3);
    expect([laid.shown.map((chip) => chip.id), laid.hidden]).toEqual([shown, hidden]);
  });
});

const occurrence = {
  id: "e1",
  title: "Call",
  date: "2025-03-04",
  start: "13:00",
  end: "14:30",
  all_day: false,
  rrule: "none" as const,
  alerts: [],
  notes: "",
  series: { date: "2025-03-04", start: "13:00", end: "14:30" },
};

const task: TaskItem = {
  id: "task:s:t",
  kind: "task",
  title: "Pay",
  date: "2025-03-04",
  start: null,
  end: null,
  allDay: true,
  color: "",
  source: "trovek",
  spaceId: "s",
  spaceName: "Home",
  priority: "high",
  taskId: "t",
};

describe("the selected day's lines", () => {
  it.each([
    {
      case: "a timed event",
      item: eventItem(occurrence),
      when: "1:00 PM",
      detail: "Trovek · until 2:30 PM",
    },
    {
      case: "a timed event without an end",
      item: eventItem({ ...occurrence, end: null }),
      when: "1:00 PM",
      detail: "Trovek",
    },
    {
      case: "an all-day event",
      item: eventItem({ ...occurrence, all_day: true }),
      when: "All day",
      detail: "Trovek",
    },
    { case: "a task", item: task, when: "Due", detail: "Task · Home · High" },
    {
      case: "a task without priority or Space name",
      item: { ...task, priority: "" as const, spaceName: "" },
      when: "Due",
      detail: "Task",
    },
  ])("$case", ({ item, when, detail }) => {
    expect([itemWhen(item), itemDetail(item)]).toEqual([when, detail]);
  });
});

describe("failures shown", () => {
  it.each([
    {
      case: "a refusal shows the service's words",
      error: new ApiError("Title too long.", { status: 400 }),
      text: "Title too long.",
    },
    {
      case: "offline shows the fallback",
      error: new ApiError("Failed to fetch"),
      text: "Try again.",
    },
    {
      case: "a server fault shows the fallback",
      error: new ApiError("boom", { status: 503 }),
      text: "Try again.",
    },
    { case: "anything else shows the fallback", error: new Error("x"), text: "Try again." },
  ])("$case", ({ error, text }) => {
    expect(failureText(error, "Try again.")).toBe(text);
  });
});

describe("the drawer's width", () => {
  it.each([
    [null, 520],
    ["580", 580],
    ["900", 640],
    ["100", 520],
    ["wide", 520],
  ])("stored %j opens at %i", (stored, width) => {
    expect(storedWidth({ getItem: () => stored })).toBe(width);
  });

  it("drags stay between 520 and 640", () => {
    expect([clampWidth(400), clampWidth(600.4), clampWidth(700)]).toEqual([520, 600, 640]);
  });
});
