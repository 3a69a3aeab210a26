// The drawer's state while the application runs: its view, cursor and selected day, and the
// items loaded for the range on show. Reminder planning can read the same loaded items.

import type { CalendarSource } from "../../data/calendar/calendar-source.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import {
  stepCursor,
  visibleRange,
  addDays,
  firstOfMonth,
  type CalendarView,
} from "./calendar-dates.ts";
import {
  eventItem,
  taskItems,
  type CalendarItem,
  type EventItem,
  type TaskItem,
} from "./calendar-items.ts";

export interface CalendarPlace {
  view: CalendarView;
  cursor: string;
  selected: string;
}

export interface LoadedItems {
  /** The range both layers were read for; null until both have arrived once. */
  range: { start: string; end: string } | null;
  events: readonly EventItem[];
  tasks: readonly TaskItem[];
}

export interface CalendarControllerOptions {
  source: CalendarSource;
  spaces: Pick<SpaceSource, "spaces" | "subscribe">;
  today: Observable<string>;
  timeZone?: () => string;
  warn?: (message: string, error: unknown) => void;
}

const deviceZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

export class CalendarController {
  readonly place: Value<CalendarPlace>;
  readonly items = new Value<LoadedItems>({ range: null, events: [], tasks: [] });
  /** An item the drawer is to show in detail (a reminder's "Open"); the drawer takes it. */
  readonly revealed = new Value<CalendarItem | null>(null);
  readonly #options: CalendarControllerOptions;
  /** Only the newest read of each layer may land. */
  #eventReads = 0;
  #spaceReads = 0;
  #events: { range: string; items: EventItem[] } | null = null;
  #spaces: SpaceRecord[] | null = null;

  constructor(options: CalendarControllerOptions) {
    this.#options = options;
    const today = options.today.get();
    this.place = new Value<CalendarPlace>({ view: "month", cursor: today, selected: today });
  }

  get timeZone(): string {
    return (this.#options.timeZone ?? deviceZone)();
  }

  /** Loads the range on show and keeps it current; returns the stop. */
  start(): () => void {
    const stops = [
      this.#options.source.changed.subscribe(() => this.reload()),
      this.#options.spaces.subscribe(() => void this.#readSpaces()),
      this.place.subscribe(() => void this.#readEvents()),
    ];
    this.reload();
    return () => {
      for (const stop of stops) stop();
      this.#eventReads++;
      this.#spaceReads++;
    };
  }

  reload(): void {
    void this.#readEvents();
    void this.#readSpaces();
  }

  range(): { start: string; end: string } {
    const { view, cursor } = this.place.get();
    return visibleRange(view, cursor);
  }

  async #readEvents(): Promise<void> {
    const { start, end } = this.range();
    const key = `${start}/${end}`;
    if (this.#events?.range !== key) this.#publish();
    const read = ++this.#eventReads;
    try {
      const listed = await this.#options.source.list(start, end, this.timeZone);
      if (read !== this.#eventReads) return;
      this.#events = { range: key, items: listed.map(eventItem) };
      this.#publish();
    } catch (error) {
      // The earlier items stay on show.
      (this.#options.warn ?? console.warn)("Calendar: could not list events:", error);
    }
  }

  async #readSpaces(): Promise<void> {
    const read = ++this.#spaceReads;
    try {
      const spaces = await this.#options.spaces.spaces();
      if (read !== this.#spaceReads) return;
      this.#spaces = spaces;
      this.#publish();
    } catch (error) {
      (this.#options.warn ?? console.warn)("Calendar: could not read the Spaces:", error);
    }
  }

  #publish(): void {
    const { start, end } = this.range();
    const events = this.#events;
    if (!events || events.range !== `${start}/${end}` || !this.#spaces) {
      // A new range counts as not loaded until its events arrive; the old ones stay meanwhile.
      if (this.items.get().range) this.items.set({ ...this.items.get(), range: null });
      return;
    }
    this.items.set({
      range: { start, end },
      events: events.items,
      tasks: taskItems(this.#spaces, start, end),
    });
  }

  setView(view: CalendarView): void {
    const { selected } = this.place.get();
    this.place.set({ view, cursor: selected, selected });
  }

  step(direction: 1 | -1): void {
    const { view, cursor } = this.place.get();
    const next = stepCursor(view, cursor, direction);
    this.place.set({ view, cursor: next, selected: next });
  }

  goToday(): void {
    const today = this.#options.today.get();
    this.place.set({ ...this.place.get(), cursor: today, selected: today });
  }

  /** Selects a day, moving the cursor when the day is not on show. */
  select(day: string): void {
    const place = this.place.get();
    const { start, end } = visibleRange(place.view, place.cursor);
    const outside =
      day < start ||
      day > end ||
      (place.view === "month" && firstOfMonth(day) !== firstOfMonth(place.cursor));
    this.place.set({ ...place, selected: day, cursor: outside ? day : place.cursor });
  }

  /** Selects the item's day and asks the drawer to show the item. */
  reveal(item: CalendarItem): void {
    this.select(item.date);
    this.revealed.set(item);
  }

  /** Opens one day in the day view. */
  openDay(day: string): void {
    this.place.set({ view: "day", cursor: day, selected: day });
  }

  /** Keyboard moves: arrows by a day or a week, Page Up and Page Down by the view's step. */
  pressKey(key: string): boolean {
    const { selected } = this.place.get();
    const days: Record<string, number> = {
      ArrowLeft: -1,
      ArrowRight: 1,
      ArrowUp: -7,
      ArrowDown: 7,
    };
    const by = days[key];
    if (by !== undefined) {
      this.select(addDays(selected, by));
      return true;
    }
    if (key === "PageUp" || key === "PageDown") {
      this.step(key === "PageUp" ? -1 : 1);
      return true;
    }
    return false;
  }
}
