// What the calendar's views read and change: the account's events, listed as occurrences for a
// range of days. One implementation talks to the service; the desktop app's reads its local copy
// and queues changes, so both look the same to the drawer.

import type { Observable } from "../../lib/observable.ts";

export type Repeat = "none" | "daily" | "weekdays" | "weekly";

/** An event as saved: `date`, `start` and `end` are local to `tz`, the zone it was saved in. */
export interface CalendarEvent {
  id: string;
  title: string;
  /** First day, YYYY-MM-DD. */
  date: string;
  /** "HH:MM", null for all-day events. */
  start: string | null;
  end: string | null;
  all_day: boolean;
  rrule: Repeat;
  /** Minutes before the start, ascending; each of 0, 5, 10, 15, 30, 60, 1440. */
  alerts: number[];
  tz: string;
  notes: string;
}

export type EventInput = Omit<CalendarEvent, "id">;

/** One day on which an event occurs, as listed for a range. */
export interface EventOccurrence extends Omit<CalendarEvent, "tz"> {
  /** That occurrence's day. */
  date: string;
  /** The series' first day and times. */
  series: { date: string; start: string | null; end: string | null };
}

export interface CalendarSource {
  /** Occurrences from `start` to `end` (YYYY-MM-DD, both included) as seen in `timeZone`. */
  list(start: string, end: string, timeZone: string): Promise<EventOccurrence[]>;
  /** Every event once, as saved: a repeating one as its series. */
  events(): Promise<CalendarEvent[]>;
  create(event: EventInput): Promise<CalendarEvent>;
  /** Replaces the whole series. */
  replace(id: string, event: EventInput): Promise<CalendarEvent>;
  /** Deletes the whole series. */
  remove(id: string): Promise<void>;
  /**
   * Moves whenever the listed events may have changed: a save or deletion here, a `calendar`
   * change from elsewhere, a reconnection. Every open calendar reloads when it moves.
   */
  readonly changed: Observable<number>;
}
