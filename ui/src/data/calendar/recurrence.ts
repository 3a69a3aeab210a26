// Which days an event occurs on, and when it shows in the viewer's zone: the service's listing
// rules, run on the device over the local copy. A series repeats in the zone it was saved in;
// a timed occurrence shows at the same moment in the viewer's zone, its day moving when needed.

import type { CalendarEvent, EventOccurrence, Repeat } from "./calendar-source.ts";

const DAY_MS = 86_400_000;
const MINUTE_MS = 60_000;
/** The last minute of a day: an end shown past midnight stops there. */
const LAST_MINUTE = 23 * 60 + 59;
/** How far a moment's day can move between two zones: offsets run from -12:00 to +14:00. */
const ZONE_REACH_DAYS = 2;
/** Days whose texts and offsets are kept (per zone) before the memory starts over. */
const DAYS_KEPT = 4096;

/** "YYYY-MM-DD" → days since 1970-01-01; null for anything that is not a real date. */
export function dayNumber(date: string): number | null {
  const found = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!found) return null;
  const [year, month, day] = [Number(found[1]), Number(found[2]), Number(found[3])];
  const ms = Date.UTC(year, month - 1, day);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== year || back.getUTCMonth() !== month - 1) return null;
  if (back.getUTCDate() !== day) return null;
  return ms / DAY_MS;
}

const dateTexts = new Map<number, string>();

export function dateText(day: number): string {
  let text = dateTexts.get(day);
  if (text === undefined) {
    if (dateTexts.size > DAYS_KEPT) dateTexts.clear();
    text = new Date(day * DAY_MS).toISOString().slice(0, 10);
    dateTexts.set(day, text);
  }
  return text;
}

/** 0 for Sunday … 6 for Saturday. */
function weekday(day: number): number {
  return (((day + 4) % 7) + 7) % 7;
}

/** The days from `from` to `to` (both included) on which a series starting on `first` occurs. */
export function occurrenceDays(first: number, repeat: Repeat, from: number, to: number): number[] {
  const found: number[] = [];
  if (first > to) return found;
  if (repeat === "none") {
    if (first >= from) found.push(first);
    return found;
  }
  const start = Math.max(first, from);
  if (repeat === "weekly") {
    for (let d = first + Math.ceil((start - first) / 7) * 7; d <= to; d += 7) found.push(d);
    return found;
  }
  for (let d = start; d <= to; d++) {
    const workday = weekday(d) !== 0 && weekday(d) !== 6;
    if (repeat === "daily" || d === first || workday) found.push(d);
  }
  return found;
}

const zoneFormats = new Map<string, Intl.DateTimeFormat | null>();

/** The zone's clock reader; null for a zone this runtime does not know. */
function zoneFormat(zone: string): Intl.DateTimeFormat | null {
  let format = zoneFormats.get(zone);
  if (format === undefined) {
    try {
      format = new Intl.DateTimeFormat("en-US", {
        timeZone: zone,
        hourCycle: "h23",
        year: "numeric",
        month: "numeric",
        day: "numeric",
        hour: "numeric",
        minute: "numeric",
        second: "numeric",
      });
    } catch {
      format = null;
    }
    zoneFormats.set(zone, format);
  }
  return format;
}

/** How far the zone's clocks are ahead of UTC at `ms`, in milliseconds, as the runtime says. */
function exactOffset(format: Intl.DateTimeFormat, ms: number): number {
  const parts: Record<string, number> = {};
  for (const part of format.formatToParts(ms)) {
    if (part.type !== "literal") parts[part.type] = Number(part.value);
  }
  const local = Date.UTC(
    parts.year ?? 1970,
    (parts.month ?? 1) - 1,
    parts.day ?? 1,
    parts.hour ?? 0,
    parts.minute ?? 0,
    parts.second ?? 0,
  );
  return local - Math.floor(ms / 1000) * 1000;
}

/** Per zone, each UTC day's one offset, or null for a day on which the clocks change. */
const dayOffsets = new Map<Intl.DateTimeFormat, Map<number, number | null>>();
/** How far the zone's clocks are ahead of UTC at `ms`, in milliseconds. */
function offsetAt(format: Intl.DateTimeFormat, ms: number): number {
  let days = dayOffsets.get(format);
  if (!days || days.size > DAYS_KEPT) dayOffsets.set(format, (days = new Map()));
  const day = Math.floor(ms / DAY_MS);
  let offset = days.get(day);
  if (offset === undefined) {
    const first = exactOffset(format, day * DAY_MS);
    offset = first === exactOffset(format, (day + 1) * DAY_MS - 1000) ? first : null;
    days.set(day, offset);
  }
  return offset ?? exactOffset(format, ms);
}

/**
 * The moment a local time of the zone names. One the clocks skip or repeat is read with the
 * offset in force before the change.
 */
function moment(format: Intl.DateTimeFormat, localMs: number): number {
  const before = offsetAt(format, localMs - DAY_MS);
  const after = offsetAt(format, localMs + DAY_MS);
  if (before === after) return localMs - before;
  if (offsetAt(format, localMs - before) === before) return localMs - before;
  if (offsetAt(format, localMs - after) === after) return localMs - after;
  return localMs - before;
}

/** The local day and "HH:MM" time of the moment `ms` in `zone`; null for an unknown zone. */
export function clockIn(zone: string, ms: number): { date: string; time: string } | null {
  const format = zoneFormat(zone);
  if (!format) return null;
  const local = ms + offsetAt(format, ms);
  const day = Math.floor(local / DAY_MS);
  return { date: dateText(day), time: clockText(Math.floor((local - day * DAY_MS) / MINUTE_MS)) };
}

/** A change of the zone's clocks: at `at` (ms), from one offset to another (ms ahead of UTC). */
export interface ClockChange {
  at: number;
  from: number;
  to: number;
}

/**
 * The zone's offset at `start` and every change of its clocks up to `end` (ms), found day by
 * day and then to the minute; null for an unknown zone.
 */
export function clockChanges(
  zone: string,
  start: number,
  end: number,
): { offset: number; changes: ClockChange[] } | null {
  const format = zoneFormat(zone);
  if (!format) return null;
  const changes: ClockChange[] = [];
  const offset = offsetAt(format, start);
  let [at, before] = [start, offset];
  while (at < end) {
    const next = Math.min(at + DAY_MS, end);
    const after = offsetAt(format, next);
    if (after !== before) {
      let [low, high] = [at, next];
      while (high - low > MINUTE_MS) {
        const middle = low + Math.floor((high - low) / 2 / MINUTE_MS) * MINUTE_MS;
        if (offsetAt(format, middle) === before) low = middle;
        else high = middle;
      }
      changes.push({ at: high, from: before, to: after });
    }
    [at, before] = [next, after];
  }
  return { offset, changes };
}

/** Whether this runtime knows the zone by that name. */
export function knownZone(zone: string): boolean {
  return zoneFormat(zone) !== null;
}

function clockMinutes(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
}

function clockText(minutes: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

export interface ShownTimes {
  day: number;
  start: string;
  end: string;
}

/**
 * Where `start`–`end` on `day` in the saved zone falls in the viewer's: its day and times there.
 * The end keeps the occurrence's length but stops at 23:59 of the day it starts on.
 */
export function shownIn(
  saved: Intl.DateTimeFormat,
  viewer: Intl.DateTimeFormat,
  day: number,
  start: string,
  end: string,
): ShownTimes {
  const begins = moment(saved, day * DAY_MS + clockMinutes(start) * MINUTE_MS);
  const ends = moment(saved, day * DAY_MS + clockMinutes(end) * MINUTE_MS);
  const local = begins + offsetAt(viewer, begins);
  const shownDay = Math.floor(local / DAY_MS);
  const starts = Math.floor((local - shownDay * DAY_MS) / MINUTE_MS);
  const lasts = Math.max(Math.floor((ends - begins) / MINUTE_MS), 0);
  return {
    day: shownDay,
    start: clockText(starts),
    end: clockText(Math.min(starts + lasts, LAST_MINUTE)),
  };
}

/** Both zones when the event is timed and seen in another zone that both sides know. */
function zonesOf(
  event: CalendarEvent,
  viewerZone: string,
): [Intl.DateTimeFormat, Intl.DateTimeFormat] | null {
  if (event.all_day || event.start === null || event.end === null) return null;
  if (event.tz === viewerZone) return null;
  const saved = zoneFormat(event.tz);
  const viewer = zoneFormat(viewerZone);
  return saved && viewer ? [saved, viewer] : null;
}

/**
 * The event's occurrences from `from` to `to` (days since 1970) as the viewer in `viewerZone`
 * sees them; when clocks going back bring two days of a series onto one, that day keeps the
 * first. An event whose date is not a real date has none.
 */
export function occurrencesOf(
  event: CalendarEvent,
  from: number,
  to: number,
  viewerZone: string,
): EventOccurrence[] {
  const first = dayNumber(event.date);
  if (first === null) return [];
  const { id, title, all_day, notes, rrule, alerts } = event;
  const occurrence = (day: number, start: string | null, end: string | null) => ({
    id,
    date: dateText(day),
    title,
    start,
    end,
    all_day,
    notes,
    rrule,
    alerts,
  });
  const zones = zonesOf(event, viewerZone);
  if (!zones) {
    const series = { date: event.date, start: event.start, end: event.end };
    return occurrenceDays(first, rrule, from, to).map((day) => ({
      ...occurrence(day, event.start, event.end),
      series,
    }));
  }
  const [saved, viewer] = zones;
  const [start, end] = [event.start as string, event.end as string];
  const opening = shownIn(saved, viewer, first, start, end);
  const series = { date: dateText(opening.day), start: opening.start, end: opening.end };
  const found: EventOccurrence[] = [];
  let lastDay: number | null = null;
  const reach = ZONE_REACH_DAYS;
  for (const day of occurrenceDays(first, rrule, from - reach, to + reach)) {
    const shown = shownIn(saved, viewer, day, start, end);
    if (shown.day < from || shown.day > to || shown.day === lastDay) continue;
    lastDay = shown.day;
    found.push({ ...occurrence(shown.day, shown.start, shown.end), series });
  }
  return found;
}

function compareText(a: string, b: string): number {
  return a === b ? 0 : a < b ? -1 : 1;
}

/** By day, all-day first, then by start time, title and id. */
function compareListed(a: EventOccurrence, b: EventOccurrence): number {
  return (
    compareText(a.date, b.date) ||
    Number(a.all_day === b.all_day ? 0 : a.all_day ? -1 : 1) ||
    compareText(a.start ?? "", b.start ?? "") ||
    compareText(a.title, b.title) ||
    compareText(a.id, b.id)
  );
}

/**
 * Every occurrence of the events from `start` to `end` (YYYY-MM-DD, both included) in
 * `viewerZone`: by day, all-day first, then by start time, title and id.
 */
export function listOccurrences(
  events: Iterable<CalendarEvent>,
  start: string,
  end: string,
  viewerZone: string,
): EventOccurrence[] {
  const [from, to] = [dayNumber(start), dayNumber(end)];
  if (from === null || to === null) return [];
  const found: EventOccurrence[] = [];
  for (const event of events) found.push(...occurrencesOf(event, from, to, viewerZone));
  return found.sort(compareListed);
}
