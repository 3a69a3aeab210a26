// The account's calendar events in the copy: changes are written to the copy and queued in the
// outbox in one store operation (merged into what already waits for the same event), sent in
// order, and settled with the service's answer; change pages keep the copy current. An event
// with changes waiting keeps its own version until they are sent.

import type { ApiClient } from "../api/client.ts";
import { goneIsDone, statusOf } from "../api/errors.ts";
import { keyed, text } from "../materials/material-records.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { changeSetOf, type ChangeMap } from "../store/change-set.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { deleteMeta, getMeta, setMeta } from "../store/sql-helpers.ts";
import type { SyncKind } from "../sync/account-sync.ts";
import type { FeedPart } from "../sync/change-feed.ts";
import type { Body, KindHandler, OutboxRow, Sending } from "../sync/outbox.ts";
import type { CalendarEvent, Repeat } from "./calendar-source.ts";

declare module "../store/change-set.ts" {
  interface ChangeKeys {
    /** Calendar events changed or removed. */
    calendar: true;
  }
}

export type CalendarKind = "calendar:create" | "calendar:replace" | "calendar:delete";

export type CalendarQueueService = Pick<
  ApiClient,
  "createCalendarItem" | "updateCalendarItem" | "deleteCalendarItem"
>;

export interface CalendarQueueOptions {
  copy: LocalCopy;
  api: CalendarQueueService;
  outbox: Sending;
}

/** Meta key: a pass of the change feed carrying the calendar's lists has completed. */
const FILLED_KEY = "calendar_filled";
const REPEATS: readonly string[] = ["none", "daily", "weekdays", "weekly"];

/** A stored event, or null for a body that is not one (a newer build's or a damaged one). */
export function eventOf(value: unknown): CalendarEvent | null {
  if (typeof value !== "object" || value === null) return null;
  const e = value as Record<string, unknown>;
  const timeOrNull = (v: unknown) => v === null || typeof v === "string";
  if (typeof e.id !== "string" || typeof e.title !== "string" || typeof e.date !== "string") {
    return null;
  }
  if (!timeOrNull(e.start) || !timeOrNull(e.end) || typeof e.all_day !== "boolean") return null;
  if (typeof e.rrule !== "string" || !REPEATS.includes(e.rrule)) return null;
  const alerts = Array.isArray(e.alerts) ? e.alerts.filter((a) => typeof a === "number") : [];
  return {
    id: e.id,
    title: e.title,
    date: e.date,
    start: e.start as string | null,
    end: e.end as string | null,
    all_day: e.all_day,
    rrule: e.rrule as Repeat,
    alerts,
    tz: text(e.tz) ?? "UTC",
    notes: text(e.notes) ?? "",
  };
}

/** The body an outbox row sends: the event's own fields, nothing the service stamps. */
function sendable(event: CalendarEvent): Body {
  const { id, title, date, start, end, all_day, rrule, alerts, tz, notes } = event;
  return { id, title, date, start, end, all_day, rrule, alerts, tz, notes };
}

interface WaitingRow {
  seq: number;
  kind: string;
  [column: string]: unknown;
}

/** The outbox rows of the event, in order; `except` leaves one out. */
function rowsOf(db: SqlDatabase, id: string, except: number | null): Promise<WaitingRow[]> {
  return db.select<WaitingRow>(
    "SELECT seq, kind FROM outbox WHERE kind LIKE 'calendar:%' AND json_valid(body)" +
      " AND json_extract(body, '$.id') = ? AND seq IS NOT ? ORDER BY seq",
    [id, except],
  );
}

async function dropRows(db: SqlDatabase, id: string, except: number | null): Promise<void> {
  await db.write(
    "DELETE FROM outbox WHERE kind LIKE 'calendar:%' AND json_valid(body)" +
      " AND json_extract(body, '$.id') = ? AND seq IS NOT ?",
    [id, except],
  );
}

/** Stores a record from the service unless the copy holds a newer one. */
async function upsert(db: SqlDatabase, record: Record<string, unknown> & { id: string }) {
  await db.write(
    "INSERT INTO calendar_events (id, body, updated_at) VALUES (?, ?, ?)" +
      " ON CONFLICT (id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at" +
      " WHERE calendar_events.updated_at IS NULL OR excluded.updated_at IS NULL" +
      " OR calendar_events.updated_at <= excluded.updated_at",
    [record.id, JSON.stringify(record), text(record.updated_at)],
  );
}

/** A change the device made: its body goes in as the event's, the service's stamp kept. */
async function writeLocal(db: SqlDatabase, event: CalendarEvent): Promise<void> {
  await db.write(
    "INSERT INTO calendar_events (id, body, updated_at) VALUES (?, ?, NULL)" +
      " ON CONFLICT (id) DO UPDATE SET body = excluded.body",
    [event.id, JSON.stringify(sendable(event))],
  );
}

async function removeLocal(db: SqlDatabase, id: string): Promise<void> {
  await db.write("DELETE FROM calendar_events WHERE id = ?", [id]);
}

/** The calendar's lists of a change page. */
export const calendarFeed: FeedPart = {
  lists: ["calendar_events", "deleted_calendar_events"],
  async resync(db) {
    await db.write("DELETE FROM calendar_events");
    await deleteMeta(db, FILLED_KEY);
  },
  async apply(db, lists, inFlight, last) {
    const calendar = new Set<string>();
    for (const record of keyed(lists.calendar_events)) {
      // Its own changes are on their way; their answers bring the service's version.
      if ((await rowsOf(db, record.id, null)).length > 0) continue;
      await upsert(db, record);
      calendar.add(record.id);
    }
    for (const { id } of keyed(lists.deleted_calendar_events)) {
      await removeLocal(db, id);
      await dropRows(db, id, inFlight);
      calendar.add(id);
    }
    // A service without the calendar's lists leaves the calendar to be read from it.
    if (last && Array.isArray(lists.calendar_events)) await setMeta(db, FILLED_KEY, "1");
    return { calendar };
  },
};

export class CalendarQueue {
  readonly #copy: LocalCopy;
  readonly #api: CalendarQueueService;
  readonly #outbox: Sending;

  constructor(options: CalendarQueueOptions) {
    this.#copy = options.copy;
    this.#api = options.api;
    this.#outbox = options.outbox;
  }

  /** The copy holds every event: it is filled, and so is its calendar. */
  async #usable(db: SqlDatabase): Promise<boolean> {
    return this.#copy.isFilled && (await getMeta(db, FILLED_KEY)) === "1";
  }

  /** Every event as the device has it, waiting changes included; null while the copy lacks them. */
  events(): Promise<CalendarEvent[] | null> {
    return this.#copy.run<CalendarEvent[] | null>(null, async (db) => {
      if (!(await this.#usable(db))) return null;
      const rows = await db.select<{ body: string }>("SELECT body FROM calendar_events");
      return rows.flatMap((row) => eventOf(parseJson(row.body)) ?? []);
    });
  }

  /** Queues a new event (its id made here); false while the copy lacks the calendar. */
  create(event: CalendarEvent): Promise<boolean> {
    return this.#queue(event.id, (db, waiting) => this.#create(db, event, waiting));
  }

  /** Queues a whole new version of the event; false while the copy lacks the calendar. */
  replace(event: CalendarEvent): Promise<boolean> {
    return this.#queue(event.id, (db, waiting) => this.#replace(db, event, waiting));
  }

  /** Queues the event's deletion; false while the copy lacks the calendar. */
  remove(id: string): Promise<boolean> {
    return this.#queue(id, (db, waiting) => this.#remove(db, id, waiting));
  }

  async #queue(
    id: string,
    merge: (db: SqlDatabase, waiting: WaitingRow[]) => Promise<void>,
  ): Promise<boolean> {
    const queued = await this.#copy.run(false, async (db) => {
      if (!(await this.#usable(db))) return false;
      const waiting = await rowsOf(db, id, this.#outbox.inFlight);
      // The event goes anyway: nothing after its delete matters.
      if (!waiting.some((row) => row.kind === "calendar:delete")) await merge(db, waiting);
      return true;
    });
    if (!queued) return false;
    this.#copy.announce(changeSetOf({ calendar: [id] }));
    void this.#outbox.flush();
    return true;
  }

  async #insert(db: SqlDatabase, kind: CalendarKind, body: Body): Promise<void> {
    await db.write("INSERT INTO outbox (kind, body) VALUES (?, ?)", [kind, JSON.stringify(body)]);
  }

  async #create(db: SqlDatabase, event: CalendarEvent, waiting: WaitingRow[]): Promise<void> {
    // An id already waiting is a second save of the same new event: a replace of it.
    if (waiting.length > 0) return this.#replace(db, event, waiting);
    await writeLocal(db, event);
    await this.#insert(db, "calendar:create", sendable(event));
  }

  async #replace(db: SqlDatabase, event: CalendarEvent, waiting: WaitingRow[]): Promise<void> {
    await writeLocal(db, event);
    // A waiting create or replace carries the whole event: the new version takes its place.
    const target = waiting.find((row) => row.kind === "calendar:create") ?? waiting.at(-1);
    if (target) {
      await db.write("UPDATE outbox SET body = ? WHERE seq = ?", [
        JSON.stringify(sendable(event)),
        target.seq,
      ]);
      return;
    }
    await this.#insert(db, "calendar:replace", sendable(event));
  }

  async #remove(db: SqlDatabase, id: string, waiting: WaitingRow[]): Promise<void> {
    await removeLocal(db, id);
    await dropRows(db, id, this.#outbox.inFlight);
    // The service never saw an event whose create was still waiting.
    if (waiting.some((row) => row.kind === "calendar:create")) return;
    await this.#insert(db, "calendar:delete", { id });
  }

  kind(): SyncKind {
    return { rows: this.handlers(), feed: calendarFeed };
  }

  handlers(): [CalendarKind, KindHandler][] {
    const api = this.#api;
    /** The answer is the event as stored, unless changes made since still wait behind it. */
    const settle = async (db: SqlDatabase, body: Body, answer: unknown, row: OutboxRow) => {
      const event = eventOf(answer);
      const id = String(body.id);
      if (event && (await rowsOf(db, id, row.seq)).length === 0) {
        await upsert(db, answer as Record<string, unknown> & { id: string });
      }
      return { calendar: [id] };
    };
    /** The event is gone, or was never accepted: the device forgets it and what waits for it. */
    const forget = async (db: SqlDatabase, body: Body, row: OutboxRow): Promise<ChangeMap> => {
      const id = String(body.id);
      await removeLocal(db, id);
      await dropRows(db, id, row.seq);
      return { calendar: [id] };
    };
    return [
      [
        "calendar:create",
        {
          send: (body) => api.createCalendarItem(body),
          sent: settle,
          refused: (db, body, _error, row) => forget(db, body, row),
        },
      ],
      [
        "calendar:replace",
        {
          send: ({ id, ...fields }) => api.updateCalendarItem(String(id), fields),
          sent: settle,
          // Another refusal leaves the device's version, to be corrected by the next change.
          refused: async (db, body, error, row) =>
            statusOf(error) === 404 ? forget(db, body, row) : { calendar: [String(body.id)] },
        },
      ],
      [
        "calendar:delete",
        {
          send: (body) => goneIsDone(api.deleteCalendarItem(String(body.id))),
          sent: async () => {},
          refused: async () => {},
        },
      ],
    ];
  }
}
