// How an item reads in a month cell and in the selected day's list.

import { isRefusal } from "../../data/api/errors.ts";
import { priorityOf } from "../tasks/task.ts";
import type { CalendarItem } from "./calendar-items.ts";
import { timeLabel } from "./labels.ts";

const LINE = 16;
const DAY_NUMBER = 26;

/** How many lines a cell of `height` px shows for `count` items, and how many stay hidden. */
export function cellLines(height: number, count: number): { shown: number; hidden: number } {
  const fit = Math.min(6, Math.max(1, Math.floor((height - DAY_NUMBER) / LINE)));
  if (count <= fit) return { shown: count, hidden: 0 };
  return { shown: fit - 1, hidden: count - (fit - 1) };
}

export function itemDetail(item: CalendarItem): string {
  if (item.kind === "task") {
    const priority = item.priority ? priorityOf(item.priority).label : "";
    return ["Task", item.spaceName, priority].filter((part) => part !== "").join(" · ");
  }
  return !item.allDay && item.end ? `Trovek · until ${timeLabel(item.end)}` : "Trovek";
}

export function itemWhen(item: CalendarItem): string {
  if (item.kind === "task") return "Due";
  return item.allDay || !item.start ? "All day" : timeLabel(item.start);
}

/** The service's own words for a refusal; anything else (offline, a fault) reads `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  return isRefusal(error) && error instanceof Error && error.message ? error.message : fallback;
}
