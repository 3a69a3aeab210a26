// The calendar as the service keeps it: every read and change is one call, and nothing is kept
// on the device. The plain browser's calendar, and the desktop app's until its copy is filled.

import type { ApiClient } from "../api/client.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import type {
  CalendarEvent,
  CalendarSource,
  EventInput,
  EventOccurrence,
} from "./calendar-source.ts";

export type CalendarService = Pick<
  ApiClient,
  | "listCalendarItems"
  | "listCalendarEvents"
  | "createCalendarItem"
  | "updateCalendarItem"
  | "deleteCalendarItem"
>;

/** What makes the listed events stale besides this source's own changes. */
export interface CalendarNews {
  /** A `calendar` change made on another page. */
  calendarChanged: Observable<number>;
  /** The live socket came back: changes may have been missed meanwhile. */
  reconnected: Observable<number>;
}

/** Counts every move of the given observables, plus the owner's own `bump`s. */
export class ChangeCounter implements Observable<number> {
  readonly #count = new Value(0);

  constructor(sources: readonly Observable<unknown>[]) {
    for (const source of sources) source.subscribe(() => this.bump());
  }

  bump(): void {
    this.#count.set(this.#count.get() + 1);
  }

  get(): number {
    return this.#count.get();
  }

  subscribe(listener: (value: number) => void): () => void {
    return this.#count.subscribe(listener);
  }
}

export class ServiceCalendar implements CalendarSource {
  readonly #api: CalendarService;
  readonly #changed: ChangeCounter;

  constructor(api: CalendarService, news: CalendarNews) {
    this.#api = api;
    this.#changed = new ChangeCounter([news.calendarChanged, news.reconnected]);
  }

  get changed(): Observable<number> {
    return this.#changed;
  }

  async list(start: string, end: string, timeZone: string): Promise<EventOccurrence[]> {
    const items = await this.#api.listCalendarItems(start, end, timeZone);
    return items as unknown as EventOccurrence[];
  }

  async events(): Promise<CalendarEvent[]> {
    const events = await this.#api.listCalendarEvents();
    return events as unknown as CalendarEvent[];
  }

  async create(event: EventInput): Promise<CalendarEvent> {
    const created = await this.#api.createCalendarItem({ ...event });
    this.#changed.bump();
    return created as unknown as CalendarEvent;
  }

  async replace(id: string, event: EventInput): Promise<CalendarEvent> {
    const replaced = await this.#api.updateCalendarItem(id, { ...event });
    this.#changed.bump();
    return replaced as unknown as CalendarEvent;
  }

  async remove(id: string): Promise<void> {
    await this.#api.deleteCalendarItem(id);
    this.#changed.bump();
  }
}
