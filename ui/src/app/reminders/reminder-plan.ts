// Reminders from the calendar's items: when each goes off, what the desktop notification says,
// which are due for an in-app toast, and when to look again. Pure rules; the controller does
// the waiting, the storing and the talking to the host.

import { addDays, longDate } from "../calendar/calendar-dates.ts";
import type { CalendarItem } from "../calendar/calendar-items.ts";
import { durationLabel, minutesOf, timeLabel } from "../calendar/labels.ts";
import { dateString, parseDate } from "../tasks/due-date.ts";
import { priorityOf } from "../tasks/task.ts";

export interface Reminder {
  key: string;
  /** Milliseconds since the epoch. */
  fireAt: number;
  item: CalendarItem;
}

/** What the host is handed for each reminder it keeps. */
export interface AlertRecord {
  key: string;
  fireAt: number;
  title: string;
  body: string;
  kind: CalendarItem["kind"];
  /** The reminder as JSON: comes back with every action on it. */
  payload: string;
}

/** Today and the seven days after it. */
export const PLANNING_DAYS = 8;
/** The host keeps the earliest this many at a time; later re-plans hand over the rest. */
export const MOST_SCHEDULED = 56;
/** A reminder or snooze missed by more than this (asleep, closed) is not shown late. */
export const GRACE_MS = 15 * 60_000;
const LONGEST_SLEEP_MS = 30 * 60_000;
const TIMER_SLACK_MS = 50;
export const MOST_TOASTS = 3;
export const SNOOZE_CHOICES = [5, 10, 30, 60] as const;

/** The planning window: today to seven days on, both included. */
export function planningRange(today: string): { start: string; end: string } {
  return { start: today, end: addDays(today, PLANNING_DAYS - 1) };
}

/** The local moment of a day and a minute of it, in the device's zone; null when unreadable. */
function localMoment(day: string, minutes: number): number | null {
  const date = parseDate(day);
  if (!date) return null;
  return new Date(
    date.getFullYear(),
    date.getMonth(),
    date.getDate(),
    Math.floor(minutes / 60),
    minutes % 60,
  ).getTime();
}

/**
 * Every reminder the items give, earliest first. `taskTime` is "HH:MM" or "off": when tasks and
 * all-day events remind (all-day events at 09:00 when it is off).
 */
export function planReminders(items: readonly CalendarItem[], taskTime: string): Reminder[] {
  const taskMinutes = taskTime === "off" ? null : minutesOf(taskTime);
  const reminders: Reminder[] = [];
  const add = (item: CalendarItem, suffix: string, fireAt: number | null) => {
    if (fireAt !== null) reminders.push({ key: `${item.id}|${item.date}|${suffix}`, fireAt, item });
  };
  for (const item of items) {
    if (item.kind === "task") {
      if (taskMinutes !== null) add(item, "due", localMoment(item.date, taskMinutes));
      continue;
    }
    if (item.alerts.length === 0) continue;
    if (item.allDay) {
      add(item, "day", localMoment(item.date, taskMinutes ?? 9 * 60));
      continue;
    }
    const start = minutesOf(item.start);
    const at = start === null ? null : localMoment(item.date, start);
    if (at === null) continue;
    for (const offset of item.alerts) add(item, String(offset), at - offset * 60_000);
  }
  return reminders.sort((a, b) => a.fireAt - b.fireAt);
}

/** The planned reminders with the snoozes still worth showing, earliest first. */
export function workingList(
  planned: readonly Reminder[],
  snoozes: readonly Reminder[],
  now: number,
): Reminder[] {
  const live = snoozes.filter((snooze) => snooze.fireAt > now - GRACE_MS);
  return [...planned, ...live].sort((a, b) => a.fireAt - b.fireAt);
}

/** "today", or the day written long when the reminder goes off on another day. */
function dayLabel(item: CalendarItem, fireAt: number): string {
  const fireDay = dateString(new Date(fireAt));
  return item.date === fireDay ? "today" : longDate(item.date, fireDay);
}

export function alertBody(reminder: Reminder): string {
  const { item, fireAt } = reminder;
  const label = dayLabel(item, fireAt);
  if (item.kind === "task") {
    return `Due ${label}${item.spaceName ? ` · ${item.spaceName}` : ""}`;
  }
  if (item.allDay) return label === "today" ? "All day today" : `All day, ${label}`;
  const starts = `Starts at ${timeLabel(item.start ?? "")}`;
  return label === "today" ? starts : `${starts}, ${label}`;
}

export function alertRecord(reminder: Reminder): AlertRecord {
  return {
    key: reminder.key,
    fireAt: reminder.fireAt,
    title: reminder.item.title,
    body: alertBody(reminder),
    kind: reminder.item.kind,
    payload: JSON.stringify(reminder),
  };
}

/** A reminder read back from an alert's payload, or from storage; null when it is not one. */
export function readReminder(value: unknown): Reminder | null {
  let parsed: unknown = value;
  if (typeof value === "string") {
    try {
      parsed = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const { key, fireAt, item } = parsed as Record<string, unknown>;
  if (typeof key !== "string" || typeof fireAt !== "number" || !Number.isFinite(fireAt)) {
    return null;
  }
  if (typeof item !== "object" || item === null) return null;
  const { kind, id, title, date } = item as Record<string, unknown>;
  const known = (kind === "task" || kind === "event") && typeof id === "string";
  if (!known || typeof title !== "string" || typeof date !== "string") return null;
  return { key, fireAt, item: item as CalendarItem };
}

/**
 * The in-app due check: the reminders that went off since the last check (never more than the
 * grace period ago) up to now, and when the next one goes off.
 */
export function dueCheck(
  working: readonly Reminder[],
  lastCheck: number | null,
  now: number,
): { due: Reminder[]; next: number | null } {
  const after = Math.max(lastCheck ?? now, now - GRACE_MS);
  const due = working.filter((r) => r.fireAt > after && r.fireAt <= now);
  const next = working.find((r) => r.fireAt > now)?.fireAt ?? null;
  return { due, next };
}

/** When to look again: the next reminder, the next midnight, or half an hour, whichever first. */
export function wakeAt(next: number | null, now: number): number {
  const today = new Date(now);
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1).getTime();
  return Math.min(next ?? Infinity, midnight, now + LONGEST_SLEEP_MS) + TIMER_SLACK_MS;
}

/** The stored snoozes after snoozing `reminder` for `minutes` (old ones dropped). */
export function snoozed(
  stored: readonly Reminder[],
  reminder: Reminder,
  minutes: number,
  now: number,
): Reminder[] {
  const kept = stored.filter((snooze) => snooze.fireAt > now - GRACE_MS);
  return [
    ...kept,
    { key: `${reminder.key}|snooze|${now}`, fireAt: now + minutes * 60_000, item: reminder.item },
  ];
}

/** Toasts on show after a batch arrives: same keys replaced, the rest added, the newest three kept. */
export function withToasts(shown: readonly Reminder[], batch: readonly Reminder[]): Reminder[] {
  const next = shown.map((r) => batch.find((b) => b.key === r.key) ?? r);
  next.push(...batch.filter((r) => !shown.some((s) => s.key === r.key)));
  return next.slice(-MOST_TOASTS);
}

/** Durations in a toast: minutes and hours up to a day, then whole days. */
export function toastDuration(minutes: number): string {
  if (minutes < 1410) return durationLabel(minutes);
  const days = Math.round(minutes / 1440);
  return `${days} day${days === 1 ? "" : "s"}`;
}

/** A toast's title and the line under it, at `now`. */
export function toastText(reminder: Reminder, now: number): { title: string; detail: string } {
  const { item } = reminder;
  const today = dateString(new Date(now));
  if (item.kind === "task") {
    const when = item.date === today ? "today" : `on ${longDate(item.date, today)}`;
    const priority = item.priority ? `${priorityOf(item.priority).label} priority` : "";
    return {
      title: `${item.title} is due ${when}`,
      detail: ["Task", item.spaceName, priority].filter(Boolean).join(" · "),
    };
  }
  const day = item.date === today ? "Today" : longDate(item.date, today);
  if (item.allDay) return { title: item.title, detail: `${day} · All day` };
  const start = localMoment(item.date, minutesOf(item.start) ?? 0) ?? now;
  const n = Math.round((start - now) / 60_000);
  const when =
    n > 0
      ? `Starts in ${toastDuration(n)}`
      : n === 0
        ? "Starting now"
        : `Started ${toastDuration(-n)} ago`;
  return { title: item.title, detail: `${when} · ${timeLabel(item.start ?? "")}` };
}
