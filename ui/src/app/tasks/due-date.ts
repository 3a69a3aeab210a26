// Due dates as the Tasks tab shows them, against one shared notion of today.

import { Value, type Observable } from "../../lib/observable.ts";

const pad = (n: number) => String(n).padStart(2, "0");

/** A local date as year-month-day. */
export function dateString(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The local date of a year-month-day text; null when it is not one. */
export function parseDate(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return dateString(date) === text ? date : null;
}

const MONTH_DAY = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });

/** "Mar 4", with ", 2026" when the year is not this year's. */
export function formatDue(due: string, today: string): string {
  const date = parseDate(due);
  if (!date) return due;
  const text = MONTH_DAY.format(date);
  return due.slice(0, 4) === today.slice(0, 4) ? text : `${text}, ${due.slice(0, 4)}`;
}

export function isOverdue(due: string | null, today: string): boolean {
  return due !== null && due < today;
}

/** Milliseconds from `now` to one second past the next local midnight. */
export function msUntilRollover(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
  return next.getTime() - now.getTime();
}

let shared: Value<string> | null = null;

/** Today's date for every view; it changes one second after local midnight. */
export function today(): Observable<string> {
  if (!shared) {
    const value = new Value(dateString(new Date()));
    const roll = () => {
      value.set(dateString(new Date()));
      setTimeout(roll, msUntilRollover(new Date()));
    };
    setTimeout(roll, msUntilRollover(new Date()));
    shared = value;
  }
  return shared;
}
