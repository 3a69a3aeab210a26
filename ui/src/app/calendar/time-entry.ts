// Typing a time into three segments (hour, minutes, AM or PM), as a pure state machine: each
// key gives the next state, so the field only renders it.

import { timeOf } from "./labels.ts";

export type Segment = 0 | 1 | 2;

export interface TimeEntry {
  /** 1 to 12. */
  hour: number;
  minute: number;
  pm: boolean;
  segment: Segment;
  /** The digit typed into the segment that waits for a second one. */
  pending: { digit: number; at: number } | null;
}

/** How long a typed "1" in the hour waits for a second digit. */
export const SECOND_DIGIT_MS = 1000;

export function entryOf(minutes: number, segment: Segment = 0): TimeEntry {
  const hour24 = Math.floor(minutes / 60);
  return {
    hour: hour24 % 12 === 0 ? 12 : hour24 % 12,
    minute: minutes % 60,
    pm: hour24 >= 12,
    segment,
    pending: null,
  };
}

/** Minutes since midnight of the entry. */
export function minutesOfEntry(entry: TimeEntry): number {
  return ((entry.hour % 12) + (entry.pm ? 12 : 0)) * 60 + entry.minute;
}

export function timeOfEntry(entry: TimeEntry): string {
  return timeOf(minutesOfEntry(entry));
}

const wrap = (value: number, low: number, high: number) =>
  ((((value - low) % (high - low + 1)) + (high - low + 1)) % (high - low + 1)) + low;

function typeDigit(entry: TimeEntry, digit: number, now: number): TimeEntry {
  const { pending } = entry;
  if (entry.segment === 0) {
    if (pending && now - pending.at <= SECOND_DIGIT_MS && digit <= 2) {
      return { ...entry, hour: 10 + digit, segment: 1, pending: null };
    }
    if (digit === 1) return { ...entry, hour: 1, pending: { digit, at: now } };
    if (digit === 0) return { ...entry, pending: null };
    return { ...entry, hour: digit, segment: 1, pending: null };
  }
  if (entry.segment === 1) {
    if (pending) {
      return { ...entry, minute: (pending.digit * 10 + digit) % 60, segment: 2, pending: null };
    }
    if (digit <= 5) return { ...entry, minute: digit, pending: { digit, at: now } };
    return { ...entry, minute: digit, segment: 2, pending: null };
  }
  return entry;
}

/** The entry after `key` (a KeyboardEvent key) at `now` ms; null when the key is not the field's. */
export function pressKey(entry: TimeEntry, key: string, now: number): TimeEntry | null {
  if (/^[0-9]$/.test(key)) return typeDigit(entry, Number(key), now);
  const step = key === "ArrowUp" ? 1 : key === "ArrowDown" ? -1 : 0;
  if (step !== 0) {
    const stepped = { ...entry, pending: null };
    if (entry.segment === 0) stepped.hour = wrap(entry.hour + step, 1, 12);
    else if (entry.segment === 1) stepped.minute = wrap(entry.minute + step, 0, 59);
    else stepped.pm = !entry.pm;
    return stepped;
  }
  switch (key) {
    case "ArrowLeft":
      return { ...entry, segment: Math.max(0, entry.segment - 1) as Segment, pending: null };
    case "ArrowRight":
      return { ...entry, segment: Math.min(2, entry.segment + 1) as Segment, pending: null };
    case "a":
    case "A":
      return { ...entry, pm: false, pending: null };
    case "p":
    case "P":
      return { ...entry, pm: true, pending: null };
    case "Backspace":
      return { ...entry, pending: null };
    default:
      return null;
  }
}
