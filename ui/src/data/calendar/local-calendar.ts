// The desktop app's calendar: read from the local copy and expanded on the device, changed
// through the account's outbox, so it works offline. Until the copy holds the calendar (a new
// copy's first pass, or a build that just started keeping it), the service's calendar answers.

import type { Observable } from "../../lib/observable.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import type { CalendarQueue } from "./calendar-queue.ts";
import type {
  CalendarEvent,
  CalendarSource,
  EventInput,
  EventOccurrence,
} from "./calendar-source.ts";
import { listOccurrences } from "./recurrence.ts";
import { ChangeCounter, type CalendarNews } from "./service-calendar.ts";

export interface LocalCalendarOptions {
  queue: Pick<CalendarQueue, "events" | "create" | "replace" | "remove">;
  /** The copy's change notifications. */
  copy: { onChange(listener: (change: ChangeSet) => void): () => void };
  /** Where reads and changes go while the copy lacks the calendar. */
  service: CalendarSource;
  news: CalendarNews;
  /** Brings the copy up to date with the service (the account sync's catch-up). */
  catchUp(): unknown;
  newId?: () => string;
}

export class LocalCalendar implements CalendarSource {
  readonly #queue: LocalCalendarOptions["queue"];
  readonly #service: CalendarSource;
  readonly #newId: () => string;
  readonly #changed: ChangeCounter;

  constructor(options: LocalCalendarOptions) {
    this.#queue = options.queue;
    this.#service = options.service;
    this.#newId = options.newId ?? (() => crypto.randomUUID());
    // The service's calendar moves on reconnection and on changes from elsewhere too.
    this.#changed = new ChangeCounter([options.service.changed]);
    // A change from elsewhere reaches the copy through the change feed.
    options.news.calendarChanged.subscribe(() => void options.catchUp());
    options.copy.onChange((change) => {
      if (change.filled || change.wiped || changed(change, "calendar").size > 0) {
        this.#changed.bump();
      }
    });
  }

  get changed(): Observable<number> {
    return this.#changed;
  }

  async list(start: string, end: string, timeZone: string): Promise<EventOccurrence[]> {
    const events = await this.#queue.events();
    if (!events) return this.#service.list(start, end, timeZone);
    return listOccurrences(events, start, end, timeZone);
  }

  async events(): Promise<CalendarEvent[]> {
    return (await this.#queue.events()) ?? this.#service.events();
  }

  async create(input: EventInput): Promise<CalendarEvent> {
    const event = { ...input, id: this.#newId() };
    if (await this.#queue.create(event)) return event;
    return this.#service.create(event);
  }

  async replace(id: string, input: EventInput): Promise<CalendarEvent> {
    const event = { ...input, id };
    if (await this.#queue.replace(event)) return event;
    return this.#service.replace(id, input);
  }

  async remove(id: string): Promise<void> {
    if (await this.#queue.remove(id)) return;
    await this.#service.remove(id);
  }
}
