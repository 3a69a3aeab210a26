import { describe, expect, it } from "vitest";
import { dateString, formatDue, isOverdue, msUntilRollover, parseDate } from "./due-date.ts";

describe("due dates", () => {
  it.each([
    ["2025-03-04", "2025-06-01", "Mar 4"],
    ["2025-12-31", "2025-01-01", "Dec 31"],
    ["2026-01-15", "2025-12-31", "Jan 15, 2026"],
    ["2024-02-29", "2025-03-01", "Feb 29, 2024"],
    ["2025-02-30", "2025-03-01", "2025-02-30"],
  ])("%s shown on %s reads %j", (due, today, expected) => {
    expect(formatDue(due, today)).toBe(expected);
  });

  it.each<[string | null, string, boolean]>([
    ["2025-03-03", "2025-03-04", true],
    ["2025-03-04", "2025-03-04", false],
    ["2025-03-05", "2025-03-04", false],
    ["2024-12-31", "2025-01-01", true],
    [null, "2025-03-04", false],
  ])("%s is overdue on %s: %s", (due, today, expected) => {
    expect(isOverdue(due, today)).toBe(expected);
  });

  it.each([
    ["2025-03-04", true],
    ["2025-3-4", false],
    ["2025-02-29", false],
    ["2024-02-29", true],
    ["tomorrow", false],
  ])("%s is a date: %s", (text, expected) => {
    expect(parseDate(text) !== null).toBe(expected);
  });

  it("writes local dates with leading zeros", () => {
    expect(dateString(new Date(2025, 0, 5, 23, 59))).toBe("2025-01-05");
  });

  it.each([
    [new Date(2025, 2, 4, 23, 59, 59), 2000],
    [new Date(2025, 2, 4, 0, 0, 0), 86_401_000],
    [new Date(2025, 11, 31, 12, 0, 0), 43_201_000],
  ])("rolls over one second after the midnight following %s", (now, expected) => {
    expect(msUntilRollover(now)).toBe(expected);
  });
});
