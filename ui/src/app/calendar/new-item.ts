// What the make-and-edit popup starts from, how its times move together, the checks before a
// save and the event it sends.

import type { EventInput, EventOccurrence, Repeat } from "../../data/calendar/calendar-source.ts";
import type { Priority } from "../tasks/task.ts";
import { keptNoteLines } from "../tasks/task.ts";
import { eventItem, type CalendarItem } from "./calendar-items.ts";
import { minutesOf, timeOf } from "./labels.ts";

export const LATEST_START = 22 * 60 + 45;
export const LATEST_END = 23 * 60 + 45;
const MIN_LENGTH = 15;

export interface Draft {
  kind: "event" | "task";
  /** The event being edited; null for a new item. */
  eventId: string | null;
  title: string;
  date: string;
  /** Minutes since midnight. */
  start: number;
  end: number;
  allDay: boolean;
  repeat: Repeat;
  alerts: number[];
  notes: string;
  priority: Priority;
  spaceId: string | null;
}

/** Where a new item starts: the clicked half-hour slot, else the next half hour after `now`. */
export function newStart(now: Date, slot: number | null): number {
  const start =
    slot !== null ? slot * 30 : Math.floor((now.getHours() * 60 + now.getMinutes()) / 30) * 30 + 30;
  return Math.min(start, LATEST_START);
}

/** The alerts a new event starts with, from the account's setting. */
export function defaultAlerts(setting: string): number[] {
  const minutes = Number(setting);
  return setting === "none" || setting === "" || !Number.isInteger(minutes) ? [] : [minutes];
}

export function newDraft(options: {
  date: string;
  now: Date;
  slot: number | null;
  kind: Draft["kind"];
  eventAlert: string;
  spaceId: string | null;
}): Draft {
  const start = newStart(options.now, options.slot);
  return {
    kind: options.kind,
    eventId: null,
    title: "",
    date: options.date,
    start,
    end: start + 60,
    allDay: false,
    repeat: "none",
    alerts: defaultAlerts(options.eventAlert),
    notes: "",
    priority: "",
    spaceId: options.spaceId,
  };
}

/** Editing starts from the series: its first day and times. */
export function editDraft(occurrence: EventOccurrence): Draft {
  return {
    kind: "event",
    eventId: occurrence.id,
    title: occurrence.title,
    date: occurrence.series.date,
    start: minutesOf(occurrence.series.start) ?? 9 * 60,
    end: minutesOf(occurrence.series.end) ?? 10 * 60,
    allDay: occurrence.all_day,
    repeat: occurrence.rrule,
    alerts: [...occurrence.alerts],
    notes: occurrence.notes,
    priority: "",
    spaceId: null,
  };
}

/** A new start keeps the length (at least 15 minutes); the end never passes 23:45. */
export function moveStart(draft: Pick<Draft, "start" | "end">, start: number) {
  const length = Math.max(MIN_LENGTH, draft.end - draft.start);
  return { start, end: Math.min(start + length, LATEST_END) };
}

export interface DraftErrors {
  title?: string;
  space?: string;
  end?: string;
}

export function checkDraft(draft: Draft): DraftErrors {
  const errors: DraftErrors = {};
  if (draft.title.trim() === "") {
    errors.title = draft.kind === "task" ? "Give the task a name." : "Give the event a title.";
  }
  if (draft.kind === "task" && !draft.spaceId) {
    errors.space = "Pick the Space this task belongs to.";
  }
  if (draft.kind === "event" && !draft.allDay && draft.end <= draft.start) {
    errors.end = "The end time must be after the start.";
  }
  return errors;
}

export function eventInput(draft: Draft, timeZone: string): EventInput {
  return {
    title: draft.title.trim(),
    date: draft.date,
    start: draft.allDay ? null : timeOf(draft.start),
    end: draft.allDay ? null : timeOf(draft.end),
    all_day: draft.allDay,
    rrule: draft.repeat,
    alerts: [...draft.alerts].sort((a, b) => a - b),
    tz: timeZone,
    notes: keptNoteLines(draft.notes.split("\n")).join("\n"),
  };
}

export function taskFields(draft: Draft) {
  return {
    name: draft.title.trim(),
    due: draft.date,
    priority: draft.priority,
    notes: keptNoteLines(draft.notes.split("\n")),
  };
}

export const DRAFT_PREFIX = "draft:";

/**
 * The items with the open popup's draft shown among them; an event being edited gives up its
 * place on the draft's day.
 */
export function withDraft(items: readonly CalendarItem[], draft: Draft | null): CalendarItem[] {
  if (!draft) return [...items];
  const start = draft.allDay || draft.kind === "task" ? null : timeOf(draft.start);
  const preview: CalendarItem = {
    ...eventItem({
      id: draft.eventId ?? "new",
      title: draft.title.trim() || "(No title)",
      date: draft.date,
      start,
      end: start === null ? null : timeOf(draft.end),
      all_day: start === null,
      rrule: draft.repeat,
      alerts: draft.alerts,
      notes: draft.notes,
      series: { date: draft.date, start, end: start === null ? null : timeOf(draft.end) },
    }),
    id: `${DRAFT_PREFIX}${draft.eventId ?? "new"}`,
  };
  const replaced = (item: CalendarItem) =>
    item.kind === "event" && item.eventId === draft.eventId && item.date === draft.date;
  return [...items.filter((item) => !replaced(item)), preview];
}
