// The calendar's days: the range each view shows, its header label and how Previous and Next
// move. Days are local dates written year-month-day; weeks start on Sunday.

import { dateString, parseDate } from "../tasks/due-date.ts";

export type CalendarView = "month" | "week" | "day";

function toDate(day: string): Date {
  const date = parseDate(day);
  if (!date) throw new Error(`Not a calendar date: ${day}`);
  return date;
}

export function addDays(day: string, count: number): string {
  const date = toDate(day);
  return dateString(new Date(date.getFullYear(), date.getMonth(), date.getDate() + count));
}

/** The Sunday that starts `day`'s week. */
export function weekStart(day: string): string {
  return addDays(day, -toDate(day).getDay());
}

export function firstOfMonth(day: string): string {
  return `${day.slice(0, 7)}-01`;
}

/** The weeks holding days of `day`'s month, 4 to 6 rows of 7 days. */
export function monthWeeks(day: string): string[][] {
  const first = firstOfMonth(day);
  const month = first.slice(0, 7);
  const weeks: string[][] = [];
  for (let start = weekStart(first); ; start = addDays(start, 7)) {
    const week = Array.from({ length: 7 }, (_, i) => addDays(start, i));
    if (!week.some((d) => d.slice(0, 7) === month)) break;
    weeks.push(week);
  }
  return weeks;
}

/** Every day the view shows around `cursor`, in order. */
export function visibleDays(view: CalendarView, cursor: string): string[] {
  switch (view) {
    case "month":
      return monthWeeks(cursor).flat();
    case "week": {
      const start = weekStart(cursor);
      return Array.from({ length: 7 }, (_, i) => addDays(start, i));
    }
    case "day":
      return [cursor];
  }
}

export function visibleRange(view: CalendarView, cursor: string): { start: string; end: string } {
  const days = visibleDays(view, cursor);
  return { start: days[0] as string, end: days[days.length - 1] as string };
}

/** Where Previous (-1) or Next (1) moves the cursor. */
export function stepCursor(view: CalendarView, cursor: string, direction: 1 | -1): string {
  if (view === "week") return addDays(cursor, 7 * direction);
  if (view === "day") return addDays(cursor, direction);
  const date = toDate(cursor);
  return dateString(new Date(date.getFullYear(), date.getMonth() + direction, 1));
}

const SHORT_MONTH = new Intl.DateTimeFormat("en-US", { month: "short" });
const MONTH_YEAR = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" });
const MONTH_DAY = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const LONG = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric" });
const LONG_YEAR = new Intl.DateTimeFormat("en-US", {
  weekday: "long",
  month: "long",
  day: "numeric",
  year: "numeric",
});

/** "Wednesday, March 4", with the year when it is not `today`'s. */
export function longDate(day: string, today: string): string {
  const date = toDate(day);
  return (day.slice(0, 4) === today.slice(0, 4) ? LONG : LONG_YEAR).format(date);
}

export function monthDay(day: string): string {
  return MONTH_DAY.format(toDate(day));
}

export function headerLabel(
  view: CalendarView,
  cursor: string,
  today: string,
  compact: boolean,
): string {
  if (view === "month") return MONTH_YEAR.format(toDate(cursor));
  if (view === "day") return compact ? monthDay(cursor) : longDate(cursor, today);
  const first = weekStart(cursor);
  const last = addDays(first, 6);
  if (!compact) return `${monthDay(first)} – ${monthDay(last)}`;
  if (first.slice(0, 7) === last.slice(0, 7)) {
    return `${monthDay(first)}–${toDate(last).getDate()}`;
  }
  return `${monthDay(first)}–${monthDay(last)}`;
}

export function shortMonth(day: string): string {
  return SHORT_MONTH.format(toDate(day));
}
