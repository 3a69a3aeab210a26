// What the Tasks tab shows: the tasks matching the search, in three sorted sections.

import { parseDate } from "./due-date.ts";
import { SECTIONS, sectionOf, type SectionKey, type Task } from "./task.ts";
import type { Folds } from "./view-prefs.ts";

const PRIORITY_RANK: Record<string, number> = { high: 0, medium: 1, low: 2 };

/** Local midnight of a due date, for comparing; NaN when there is none. */
function dueTime(task: Task): number {
  return (task.due ? parseDate(task.due)?.getTime() : undefined) ?? Number.NaN;
}

/** Dated before undated, earlier dates first, then high, medium, low, none. */
export function compareTasks(a: Task, b: Task): number {
  const dueA = dueTime(a);
  const dueB = dueTime(b);
  const datedA = !Number.isNaN(dueA);
  const datedB = !Number.isNaN(dueB);
  if (datedA !== datedB) return datedA ? -1 : 1;
  if (datedA && dueA !== dueB) return dueA - dueB;
  return (PRIORITY_RANK[a.priority] ?? 3) - (PRIORITY_RANK[b.priority] ?? 3);
}

export function matchesSearch(task: Task, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return true;
  return (
    task.name.toLowerCase().includes(wanted) ||
    task.notes.some((line) => line.toLowerCase().includes(wanted))
  );
}

export type Sections = Record<SectionKey, Task[]>;

/** The matching tasks by section, each sorted; the sort keeps list order among equals. */
export function groupTasks(tasks: readonly Task[], search: string): Sections {
  const sections: Sections = { todo: [], progress: [], done: [] };
  for (const task of tasks) {
    if (matchesSearch(task, search)) sections[sectionOf(task)].push(task);
  }
  for (const { key } of SECTIONS) sections[key].sort(compareTasks);
  return sections;
}

/** The text shown instead of the sections when a search matches nothing; null otherwise. */
export function noMatchText(sections: Sections, search: string): string | null {
  const wanted = search.trim();
  if (wanted === "") return null;
  const found = SECTIONS.some(({ key }) => sections[key].length > 0);
  return found ? null : `No tasks match "${wanted}"`;
}

/** The new sections, each kept as the earlier array when it holds the same tasks in order. */
export function keepSections(previous: Sections | null, next: Sections): Sections {
  if (!previous) return next;
  const kept = { ...next };
  for (const { key } of SECTIONS) {
    const was = previous[key];
    const now = next[key];
    if (was.length === now.length && was.every((task, at) => task === now[at])) kept[key] = was;
  }
  return kept;
}

/**
 * How many rows of each section a List draws when only `limit` rows are drawn for now: the
 * first ones down the list, folded sections passed over; null draws every row.
 */
export function drawnRows(
  sections: Sections,
  folds: Folds,
  limit: number | null,
): Record<SectionKey, number> {
  let left = limit ?? Number.POSITIVE_INFINITY;
  const drawn = { todo: 0, progress: 0, done: 0 };
  for (const { key } of SECTIONS) {
    drawn[key] = Math.min(left, sections[key].length);
    if (!folds[key]) left -= drawn[key];
  }
  return drawn;
}
