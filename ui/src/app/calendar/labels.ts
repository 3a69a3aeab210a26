// How the calendar words alerts, repetition, durations and times.

import type { Repeat } from "../../data/calendar/calendar-source.ts";

export const ALERT_MINUTES = [0, 5, 10, 15, 30, 60, 1440] as const;

function counted(count: number, unit: string): string {
  return `${count} ${unit}${count > 1 ? "s" : ""}`;
}

export function alertLabel(minutes: number): string {
  if (minutes === 0) return "At the start";
  if (minutes % 1440 === 0) return `${counted(minutes / 1440, "day")} before`;
  if (minutes % 60 === 0) return `${counted(minutes / 60, "hour")} before`;
  return `${minutes} minutes before`;
}

export const REPEATS: readonly { value: Repeat; label: string }[] = [
  { value: "none", label: "Does not repeat" },
  { value: "daily", label: "Every day" },
  { value: "weekdays", label: "Every weekday" },
  { value: "weekly", label: "Every week" },
];

export function repeatLabel(repeat: Repeat): string {
  return REPEATS.find((entry) => entry.value === repeat)?.label ?? "Does not repeat";
}

export const TASK_ALERT_TIMES: readonly { value: string; label: string }[] = [
  { value: "off", label: "None" },
  { value: "08:00", label: "8:00 AM on the day" },
  { value: "09:00", label: "9:00 AM on the day" },
  { value: "12:00", label: "12:00 PM on the day" },
  { value: "17:00", label: "5:00 PM on the day" },
];

export function durationLabel(minutes: number): string {
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return `${rest} min`;
  return rest === 0 ? `${hours} hr` : `${hours} hr ${rest} min`;
}

/** Minutes since midnight of "HH:MM"; null when it is not a time of day. */
export function minutesOf(time: string | null): number | null {
  const match = time ? /^(\d{2}):(\d{2})$/.exec(time) : null;
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

export function timeOf(minutes: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

function twelve(hour: number): { hour: number; half: "AM" | "PM" } {
  return { hour: hour % 12 === 0 ? 12 : hour % 12, half: hour < 12 ? "AM" : "PM" };
}

/** "9:05 AM"; the text itself when it is not a time of day. */
export function timeLabel(time: string): string {
  const minutes = minutesOf(time);
  if (minutes === null) return time;
  const { hour, half } = twelve(Math.floor(minutes / 60));
  return `${hour}:${String(minutes % 60).padStart(2, "0")} ${half}`;
}

/** The time grid's label for an hour of the day: "9 AM", "12 PM". */
export function hourLabel(hour: number): string {
  const twelveHour = twelve(hour);
  return `${twelveHour.hour} ${twelveHour.half}`;
}
