import { describe, expect, it } from "vitest";
import {
  headerLabel,
  longDate,
  monthWeeks,
  stepCursor,
  visibleRange,
  type CalendarView,
} from "./calendar-dates.ts";

describe("calendar ranges", () => {
  it.each<[CalendarView, string, string, string]>([
    // March 2025 starts on a Saturday and needs six rows.
    ["month", "2025-03-15", "2025-02-23", "2025-04-05"],
    // February 2015 starts on a Sunday and fills exactly four rows.
    ["month", "2015-02-10", "2015-02-01", "2015-02-28"],
    ["month", "2025-06-30", "2025-06-01", "2025-07-05"],
    ["week", "2025-03-05", "2025-03-02", "2025-03-08"],
    ["week", "2025-03-02", "2025-03-02", "2025-03-08"],
    ["week", "2025-03-08", "2025-03-02", "2025-03-08"],
    ["week", "2024-12-31", "2024-12-29", "2025-01-04"],
    ["day", "2025-03-05", "2025-03-05", "2025-03-05"],
  ])("%s view around %s shows %s to %s", (view, cursor, start, end) => {
    expect(visibleRange(view, cursor)).toEqual({ start, end });
  });

  it.each([
    ["2015-02-10", 4],
    ["2025-02-10", 5],
    ["2025-03-01", 6],
  ])("the month of %s has %i rows of seven days", (day, rows) => {
    const weeks = monthWeeks(day);
    expect(weeks).toHaveLength(rows);
    expect(weeks.every((week) => week.length === 7)).toBe(true);
  });

  it.each<[CalendarView, string, 1 | -1, string]>([
    ["month", "2025-03-31", 1, "2025-04-01"],
    ["month", "2025-03-31", -1, "2025-02-01"],
    ["month", "2025-01-15", -1, "2024-12-01"],
    ["week", "2025-03-05", 1, "2025-03-12"],
    ["week", "2025-03-30", -1, "2025-03-23"],
    ["day", "2025-02-28", 1, "2025-03-01"],
    ["day", "2024-03-01", -1, "2024-02-29"],
    // The clocks change on 2025-03-09 in much of North America; days still step by one.
    ["day", "2025-03-09", 1, "2025-03-10"],
  ])("%s view from %s by %i goes to %s", (view, cursor, direction, expected) => {
    expect(stepCursor(view, cursor, direction)).toBe(expected);
  });
});

describe("header labels", () => {
  it.each<[CalendarView, string, boolean, string]>([
    ["month", "2025-03-15", false, "Mar 2025"],
    ["month", "2025-03-15", true, "Mar 2025"],
    ["day", "2025-03-04", false, "Tuesday, March 4"],
    ["day", "2026-01-02", false, "Friday, January 2, 2026"],
    ["day", "2025-03-04", true, "Mar 4"],
    ["week", "2025-03-05", false, "Mar 2 – Mar 8"],
    ["week", "2025-03-05", true, "Mar 2–8"],
    ["week", "2025-04-01", true, "Mar 30–Apr 5"],
    ["week", "2025-04-01", false, "Mar 30 – Apr 5"],
  ])("%s view on %s, compact %s, reads %j", (view, cursor, compact, label) => {
    expect(headerLabel(view, cursor, "2025-06-01", compact)).toBe(label);
  });

  it("long dates name the year only when it is not this year's", () => {
    expect(longDate("2025-12-25", "2025-01-01")).toBe("Thursday, December 25");
    expect(longDate("2024-12-25", "2025-01-01")).toBe("Wednesday, December 25, 2024");
  });
});
