// Calendar files (iCalendar, RFC 5545) in and out, parsed and written with ical.js. An event the
// calendar cannot hold as it is (monthly repetition, skipped or changed occurrences, several
// days, an alert it does not offer…) is not imported: it is reported with the reason, so
// nothing is changed behind the user's back.

import ICAL from "ical.js";
import type { CalendarEvent, EventInput, Repeat } from "./calendar-source.ts";
import { clockChanges, clockIn, dateText, dayNumber, knownZone } from "./recurrence.ts";

type Component = InstanceType<typeof ICAL.Component>;
type Time = InstanceType<typeof ICAL.Time>;

/** The alerts the calendar offers, in minutes before the start. */
const ALERT_MINUTES = [0, 5, 10, 15, 30, 60, 1440];
const TITLE_LIMIT = 200;
const NOTES_LIMIT = 10_000;
const WEEKDAYS = ["MO", "TU", "WE", "TH", "FR"];
const DAY_CODES = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];
const PRODUCT = "-//Trovek//Calendar//EN";

/** A file that is not iCalendar at all. */
export class CalendarFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CalendarFileError";
  }
}

/** An event of the file left out, and why, in a sentence for the user. */
export interface SkippedEvent {
  uid: string | null;
  title: string;
  reason: string;
}

export interface ImportedCalendar {
  events: EventInput[];
  skipped: SkippedEvent[];
}

/** Thrown inside one event's reading: that event is skipped with this reason. */
class Unrepresentable extends Error {}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

function dateOf(time: Time): string {
  return `${String(time.year).padStart(4, "0")}-${pad(time.month)}-${pad(time.day)}`;
}

function clockOf(time: Time): string {
  return `${pad(time.hour)}:${pad(time.minute)}`;
}

/** The moment a time names, in milliseconds, given the offset of its zone in seconds. */
function momentOf(time: Time, offsetSeconds: number): number {
  const local = Date.UTC(time.year, time.month - 1, time.day, time.hour, time.minute, time.second);
  return local - offsetSeconds * 1000;
}

/** How a file's zone is read: kept by name, or through the file's own definition. */
interface Zones {
  defined: Map<string, InstanceType<typeof ICAL.Timezone>>;
  device: string;
}

/**
 * The event's local date and time and its zone: an IANA zone is kept with the local time; UTC
 * stays UTC; a zone known only by the file's definition, or a floating time, is read in the
 * device's zone.
 */
function placed(
  time: Time,
  tzid: string | null,
  zones: Zones,
): { date: string; time: string; tz: string } {
  if (time.zone?.tzid === "UTC") return { date: dateOf(time), time: clockOf(time), tz: "UTC" };
  if (tzid === null) return { date: dateOf(time), time: clockOf(time), tz: zones.device };
  if (knownZone(tzid)) return { date: dateOf(time), time: clockOf(time), tz: tzid };
  const definition = zones.defined.get(tzid);
  if (!definition) throw new Unrepresentable(`Its time zone "${tzid}" is not defined in the file.`);
  const shown = clockIn(zones.device, momentOf(time, definition.utcOffset(time)));
  if (!shown) throw new Unrepresentable(`Its time zone "${tzid}" is not known.`);
  return { ...shown, tz: zones.device };
}

function repeatOf(vevent: Component, start: Time): Repeat {
  const rules = vevent.getAllProperties("rrule");
  if (vevent.getAllProperties("rdate").length > 0) {
    throw new Unrepresentable("It repeats on extra dates.");
  }
  if (vevent.getAllProperties("exdate").length > 0) {
    throw new Unrepresentable("It repeats but skips some dates.");
  }
  if (rules.length === 0) return "none";
  if (rules.length > 1) throw new Unrepresentable("It repeats by several rules.");
  const rule = rules[0]!.getFirstValue() as InstanceType<typeof ICAL.Recur>;
  if (rule.count !== null || rule.until !== null) {
    throw new Unrepresentable("It stops repeating after a date or a number of times.");
  }
  if (rule.interval !== 1) throw new Unrepresentable(`It repeats every ${rule.interval} periods.`);
  const parts = Object.entries(rule.parts).filter(([name]) => name !== "BYDAY");
  if (parts.length > 0)
    throw new Unrepresentable("Its repetition is more detailed than a day or week.");
  const byDay = ((rule.parts as Record<string, string[] | undefined>).BYDAY ?? []).slice().sort();
  const weekdays =
    byDay.length === 5 &&
    WEEKDAYS.slice()
      .sort()
      .every((d, i) => byDay[i] === d);
  if (rule.freq === "DAILY" && byDay.length === 0) return "daily";
  if ((rule.freq === "DAILY" || rule.freq === "WEEKLY") && weekdays) return "weekdays";
  const ownDay = DAY_CODES[start.dayOfWeek() - 1];
  if (
    rule.freq === "WEEKLY" &&
    (byDay.length === 0 || (byDay.length === 1 && byDay[0] === ownDay))
  ) {
    return "weekly";
  }
  throw new Unrepresentable(`It repeats ${rule.freq.toLowerCase()} in a way the calendar cannot.`);
}

function alertsOf(vevent: Component): number[] {
  const minutes = new Set<number>();
  for (const alarm of vevent.getAllSubcomponents("valarm")) {
    const trigger = alarm.getFirstProperty("trigger");
    const value = trigger?.getFirstValue();
    const related = trigger?.getParameter("related");
    if (!(value instanceof ICAL.Duration) || (related !== undefined && related !== "START")) {
      throw new Unrepresentable("It has an alert at a set time or after the end.");
    }
    const before = -value.toSeconds() / 60;
    if (!ALERT_MINUTES.includes(before)) {
      throw new Unrepresentable(
        `It has an alert the calendar does not offer (${before} minutes before).`,
      );
    }
    minutes.add(before);
  }
  return [...minutes].sort((a, b) => a - b);
}

function eventOf(vevent: Component, zones: Zones): EventInput {
  const startProperty = vevent.getFirstProperty("dtstart");
  const start = startProperty?.getFirstValue() as Time | undefined;
  if (!startProperty || !start) throw new Unrepresentable("It has no start.");
  const title = String(vevent.getFirstPropertyValue("summary") ?? "").trim() || "(No title)";
  if ([...title].length > TITLE_LIMIT) {
    throw new Unrepresentable(`Its title is longer than ${TITLE_LIMIT} characters.`);
  }
  const notes = String(vevent.getFirstPropertyValue("description") ?? "");
  if ([...notes].length > NOTES_LIMIT) {
    throw new Unrepresentable(`Its notes are longer than ${NOTES_LIMIT} characters.`);
  }
  const rrule = repeatOf(vevent, start);
  const alerts = alertsOf(vevent);
  const endValue = vevent.getFirstPropertyValue("dtend") as Time | null;
  const duration = vevent.getFirstPropertyValue("duration") as InstanceType<
    typeof ICAL.Duration
  > | null;
  let end: Time | null = endValue;
  if (!end && duration) {
    end = start.clone();
    end.addDuration(duration);
  }
  if (start.isDate) {
    const first = dayNumber(dateOf(start)) as number;
    if (end && (dayNumber(dateOf(end)) as number) > first + 1) {
      throw new Unrepresentable("It lasts several days.");
    }
    return {
      title,
      date: dateOf(start),
      start: null,
      end: null,
      all_day: true,
      rrule,
      alerts,
      tz: zones.device,
      notes,
    };
  }
  if (!end) throw new Unrepresentable("It has a start time but no end.");
  const tzid = (startProperty.getParameter("tzid") as string | undefined) ?? null;
  const endTzid =
    (vevent.getFirstProperty("dtend")?.getParameter("tzid") as string | undefined) ?? tzid;
  const from = placed(start, tzid, zones);
  const to = endValue ? placed(end, endTzid, zones) : placed(end, tzid, zones);
  if (to.tz !== from.tz || to.date !== from.date || to.time <= from.time) {
    throw new Unrepresentable("It ends on another day than it starts.");
  }
  return {
    title,
    date: from.date,
    start: from.time,
    end: to.time,
    all_day: false,
    rrule,
    alerts,
    tz: from.tz,
    notes,
  };
}

/**
 * The events of a calendar file, as new events for this calendar, and those left out with why.
 * Times in a zone the file only defines for itself are read in `deviceZone`.
 */
export function importCalendar(text: string, deviceZone: string): ImportedCalendar {
  let root: Component;
  try {
    root = new ICAL.Component(ICAL.parse(text) as unknown[]);
  } catch (error) {
    throw new CalendarFileError(`This is not a calendar file: ${(error as Error).message}`);
  }
  if (root.name !== "vcalendar") throw new CalendarFileError("This is not a calendar file.");
  const zones: Zones = { defined: new Map(), device: deviceZone };
  for (const definition of root.getAllSubcomponents("vtimezone")) {
    const zone = new ICAL.Timezone(definition);
    zones.defined.set(zone.tzid, zone);
  }
  const vevents = root.getAllSubcomponents("vevent");
  const changed = new Set(
    vevents
      .filter((v) => v.hasProperty("recurrence-id"))
      .map((v) => String(v.getFirstPropertyValue("uid"))),
  );
  const imported: ImportedCalendar = { events: [], skipped: [] };
  for (const vevent of vevents) {
    if (vevent.hasProperty("recurrence-id")) continue;
    const uid = (vevent.getFirstPropertyValue("uid") as string | null) ?? null;
    const title = String(vevent.getFirstPropertyValue("summary") ?? "").trim() || "(No title)";
    try {
      if (uid !== null && changed.has(uid)) {
        throw new Unrepresentable("Some of its occurrences were changed on their own.");
      }
      imported.events.push(eventOf(vevent, zones));
    } catch (error) {
      if (!(error instanceof Unrepresentable)) throw error;
      imported.skipped.push({ uid, title, reason: error.message });
    }
  }
  return imported;
}

function localTime(date: string, time: string | null): Time {
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  if (time === null) return ICAL.Time.fromData({ year, month, day, isDate: true });
  const [hour, minute] = time.split(":").map(Number) as [number, number];
  return ICAL.Time.fromData({ year, month, day, hour, minute, second: 0, isDate: false });
}

function timeProperty(
  name: string,
  value: Time,
  tz: string | null,
): InstanceType<typeof ICAL.Property> {
  const property = new ICAL.Property(name);
  if (tz === "UTC") value.zone = ICAL.Timezone.utcTimezone;
  else if (tz !== null) property.setParameter("tzid", tz);
  property.setValue(value);
  return property;
}

/** ±HHMM of an offset in milliseconds. */
function offsetText(ms: number): string {
  const minutes = Math.round(Math.abs(ms) / 60_000);
  return `${ms < 0 ? "-" : "+"}${pad(Math.floor(minutes / 60))}${pad(minutes % 60)}`;
}

function observance(kind: "standard" | "daylight", localStart: number, from: number, to: number) {
  const part = new ICAL.Component(kind);
  part.addPropertyWithValue("dtstart", ICAL.Time.fromData(timeData(localStart)));
  part.addPropertyWithValue("tzoffsetfrom", ICAL.UtcOffset.fromString(offsetText(from)));
  part.addPropertyWithValue("tzoffsetto", ICAL.UtcOffset.fromString(offsetText(to)));
  return part;
}

function timeData(localMs: number) {
  const d = new Date(localMs);
  return {
    year: d.getUTCFullYear(),
    month: d.getUTCMonth() + 1,
    day: d.getUTCDate(),
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
    second: 0,
    isDate: false,
  };
}

/**
 * The zone's definition for the file, as every `TZID` needs one: its clock changes from the
 * start of `fromYear` to the end of `toYear`, each written as its own observance.
 */
function zoneDefinition(zone: string, fromYear: number, toYear: number): Component | null {
  const found = clockChanges(zone, Date.UTC(fromYear, 0, 1), Date.UTC(toYear + 1, 0, 1));
  if (!found) return null;
  const definition = new ICAL.Component("vtimezone");
  definition.addPropertyWithValue("tzid", zone);
  const { offset, changes } = found;
  const start = Date.UTC(fromYear, 0, 1) + offset;
  definition.addSubcomponent(observance("standard", start, offset, offset));
  for (const change of changes) {
    const kind = change.to > change.from ? "daylight" : "standard";
    definition.addSubcomponent(observance(kind, change.at + change.from, change.from, change.to));
  }
  return definition;
}

/** Years the zone definitions cover past the last event, for its repeats. */
const DEFINED_YEARS_AHEAD = 10;

const RULES: Record<Exclude<Repeat, "none">, string> = {
  daily: "FREQ=DAILY",
  weekdays: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
  weekly: "FREQ=WEEKLY",
};

/**
 * A calendar file of the events. Timed events name their IANA zone (as `TZID`, defined in the
 * file from this runtime's zone data) with local times; all-day events are dates, ending the
 * next day.
 */
export function exportCalendar(events: readonly CalendarEvent[], now = new Date()): string {
  const calendar = new ICAL.Component("vcalendar");
  calendar.addPropertyWithValue("version", "2.0");
  calendar.addPropertyWithValue("prodid", PRODUCT);
  const stamp = ICAL.Time.fromJSDate(now, true);
  const zones = new Set(events.filter((e) => !e.all_day && e.tz !== "UTC").map((e) => e.tz));
  if (zones.size > 0) {
    const years = events.map((e) => Number(e.date.slice(0, 4)));
    const [first, last] = [Math.min(...years), Math.max(...years, now.getUTCFullYear())];
    for (const zone of zones) {
      const definition = zoneDefinition(zone, first, last + DEFINED_YEARS_AHEAD);
      if (definition) calendar.addSubcomponent(definition);
    }
  }
  for (const event of events) {
    const vevent = new ICAL.Component("vevent");
    vevent.addPropertyWithValue("uid", event.id);
    vevent.addPropertyWithValue("dtstamp", stamp);
    vevent.addPropertyWithValue("summary", event.title);
    if (event.all_day) {
      vevent.addProperty(timeProperty("dtstart", localTime(event.date, null), null));
      const next = dateText((dayNumber(event.date) as number) + 1);
      vevent.addProperty(timeProperty("dtend", localTime(next, null), null));
    } else {
      vevent.addProperty(timeProperty("dtstart", localTime(event.date, event.start), event.tz));
      vevent.addProperty(timeProperty("dtend", localTime(event.date, event.end), event.tz));
    }
    if (event.rrule !== "none") {
      vevent.addPropertyWithValue("rrule", ICAL.Recur.fromString(RULES[event.rrule]));
    }
    if (event.notes !== "") vevent.addPropertyWithValue("description", event.notes);
    for (const minutes of event.alerts) {
      const alarm = new ICAL.Component("valarm");
      alarm.addPropertyWithValue("action", "DISPLAY");
      alarm.addPropertyWithValue("description", event.title);
      alarm.addPropertyWithValue("trigger", ICAL.Duration.fromSeconds(-minutes * 60));
      vevent.addSubcomponent(alarm);
    }
    calendar.addSubcomponent(vevent);
  }
  return calendar.toString() + "\r\n";
}
