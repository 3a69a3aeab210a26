// What the views draw: the account's event occurrences and the due dates of open tasks from
// every Space, as one list of items grouped by day.

import type { EventOccurrence, Repeat } from "../../data/calendar/calendar-source.ts";
import type { CalendarSettingValues } from "../../data/session/calendar-settings.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import { readTasks, type Priority } from "../tasks/task.ts";

interface ItemBase {
  id: string;
  title: string;
  date: string;
  start: string | null;
  end: string | null;
  allDay: boolean;
  color: string;
  source: "trovek";
}

export interface TaskItem extends ItemBase {
  kind: "task";
  spaceId: string;
  spaceName: string;
  priority: Priority;
  taskId: string;
}

export interface EventItem extends ItemBase {
  kind: "event";
  eventId: string;
  notes: string;
  rrule: Repeat;
  alerts: number[];
  series: EventOccurrence["series"];
  occurrence: EventOccurrence;
}

export type CalendarItem = TaskItem | EventItem;

const PRIORITY_COLOR: Record<Priority, string> = {
  "": "var(--color-text-disabled)",
  high: "var(--color-danger)",
  medium: "var(--color-warning)",
  low: "var(--color-success)",
};

export function eventItem(occurrence: EventOccurrence): EventItem {
  return {
    id: `event:${occurrence.id}:${occurrence.date}`,
    kind: "event",
    title: occurrence.title,
    date: occurrence.date,
    start: occurrence.all_day ? null : occurrence.start,
    end: occurrence.all_day ? null : occurrence.end,
    allDay: occurrence.all_day,
    color: "var(--color-accent)",
    source: "trovek",
    eventId: occurrence.id,
    notes: occurrence.notes,
    rrule: occurrence.rrule,
    alerts: occurrence.alerts,
    series: occurrence.series,
    occurrence,
  };
}

/** Open tasks with a due date from `start` to `end`, from every Space. */
export function taskItems(spaces: readonly SpaceRecord[], start: string, end: string): TaskItem[] {
  const items: TaskItem[] = [];
  for (const space of spaces) {
    for (const task of readTasks(space.space_configs["todo"])) {
      if (task.done || task.due === null || task.due < start || task.due > end) continue;
      items.push({
        id: `task:${space.id}:${task.id}`,
        kind: "task",
        title: task.name,
        date: task.due,
        start: null,
        end: null,
        allDay: true,
        color: PRIORITY_COLOR[task.priority],
        source: "trovek",
        spaceId: space.id,
        spaceName: space.name,
        priority: task.priority,
        taskId: task.id,
      });
    }
  }
  return items;
}

const collator = new Intl.Collator();

/** All-day items first, then timed ones by start, ties by title. */
export function compareItems(a: CalendarItem, b: CalendarItem): number {
  if (a.allDay !== b.allDay) return a.allDay ? -1 : 1;
  if (!a.allDay && a.start !== b.start) return (a.start ?? "") < (b.start ?? "") ? -1 : 1;
  return collator.compare(a.title, b.title);
}

export type ItemsByDay = ReadonlyMap<string, readonly CalendarItem[]>;

export function groupByDay(items: readonly CalendarItem[]): ItemsByDay {
  const days = new Map<string, CalendarItem[]>();
  for (const item of items) {
    const day = days.get(item.date);
    if (day) day.push(item);
    else days.set(item.date, [item]);
  }
  for (const day of days.values()) day.sort(compareItems);
  return days;
}

/** The layers the settings leave shown. */
export function shownItems(
  events: readonly EventItem[],
  tasks: readonly TaskItem[],
  settings: Pick<CalendarSettingValues, "calendar_show_events" | "calendar_show_tasks">,
): CalendarItem[] {
  return [
    ...(settings.calendar_show_events === "0" ? [] : events),
    ...(settings.calendar_show_tasks === "0" ? [] : tasks),
  ];
}
