// How an item reads in a month cell and in the selected day's list.

import { isRefusal } from "../../data/api/errors.ts";
import { priorityOf } from "../tasks/task.ts";
import type { CalendarItem } from "./calendar-items.ts";
import { timeLabel } from "./labels.ts";
import { DRAFT_PREFIX } from "./new-item.ts";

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

/**
 * The all-day chips of a day: past `limit`, the first two (and the open popup's draft, always)
 * and a count of the rest.
 */
export function allDayChips<T extends { id: string }>(
  items: readonly T[],
  limit: number,
): { shown: readonly T[]; hidden: number } {
  if (items.length <= limit) return { shown: items, hidden: 0 };
  const shown = items.filter((item, i) => i < 2 || item.id.startsWith(DRAFT_PREFIX));
  return { shown, hidden: items.length - shown.length };
}

/** The service's own words for a refusal; anything else (offline, a fault) reads `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  return isRefusal(error) && error instanceof Error && error.message ? error.message : fallback;
}
