import type { CalendarItem } from "./calendar-items.ts";

/** What a view asks of the drawer. */
export interface ViewActions {
  select(day: string): void;
  openDay(day: string): void;
  /** The "New event" / "New task" menu at the pointer, for a half-hour slot of the grid or a day. */
  openMenu(day: string, slot: number | null, at: { clientX: number; clientY: number }): void;
  openItem(item: CalendarItem): void;
}
