// Keeps reminders going for as long as the user is signed in: plans them from the next week's
// calendar items, keeps the desktop's notifications scheduled with them, shows in-app toasts when
// notifications are off (or the user is looking at the app), and carries out what the user
// chooses: open the item, mark the task done, snooze.

import type { CalendarSource } from "../../data/calendar/calendar-source.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import {
  eventItem,
  taskItems,
  type CalendarItem,
  type TaskItem,
} from "../calendar/calendar-items.ts";
import type { NotificationStatus } from "./notification-status.ts";
import {
  alertRecord,
  dueCheck,
  MOST_SCHEDULED,
  planningRange,
  planReminders,
  readReminder,
  snoozed,
  wakeAt,
  withToasts,
  workingList,
  type Reminder,
} from "./reminder-plan.ts";

export const CHECKED_AT_KEY = "calendar_alerts_checked_at";
export const SNOOZES_KEY = "calendar_alert_snoozes";
export const ALERT_EVENT = "calendar-alert";

/** The host's side of reminders; absent outside the desktop app. */
export interface ReminderHost {
  invoke(
    command: "alerts_schedule" | "alerts_snooze" | "alerts_take",
    args?: object,
  ): Promise<unknown>;
  listen(event: string, handler: () => void): Promise<() => Promise<void>>;
}

export interface ReminderActions {
  /** Opens the calendar on the item's day with the item shown. */
  open(item: CalendarItem): void;
  markDone(item: TaskItem): Promise<void>;
}

export interface ReminderOptions {
  source: CalendarSource;
  spaces: Pick<SpaceSource, "spaces" | "subscribe">;
  today: Observable<string>;
  /** "HH:MM" or "off". */
  taskTime: Observable<string>;
  status: NotificationStatus;
  host: ReminderHost | null;
  actions: ReminderActions;
  storage: Pick<Storage, "getItem" | "setItem">;
  /** Moves when the user comes back to the window (focus, the page shown again). */
  returned: Observable<number>;
  now?: () => number;
  timeZone?: () => string;
  warn?: (message: string, error: unknown) => void;
}

const deviceZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

export class ReminderController {
  /** The toasts on show, oldest first. */
  readonly toasts = new Value<readonly Reminder[]>([]);
  readonly #options: ReminderOptions;
  readonly #now: () => number;
  #items: CalendarItem[] | null = null;
  #events: CalendarItem[] | null = null;
  #spaces: SpaceRecord[] | null = null;
  #reads = 0;
  #scheduled = "";
  #asked = "";
  #timer: ReturnType<typeof setTimeout> | null = null;
  #stopped = false;

  constructor(options: ReminderOptions) {
    this.#options = options;
    this.#now = options.now ?? Date.now;
  }

  /** Starts planning; the stop it returns ends it, and it may be started again after. */
  start(): () => void {
    this.#stopped = false;
    const { source, spaces, today, taskTime, status, returned, host } = this.#options;
    const stops = [
      source.changed.subscribe(() => void this.#readEvents()),
      spaces.subscribe(() => void this.#readSpaces()),
      today.subscribe(() => void this.#readEvents()),
      taskTime.subscribe(() => this.#replan()),
      status.subscribe(() => this.#replan()),
      returned.subscribe(() => this.#replan()),
    ];
    let unlisten: (() => Promise<void>) | null = null;
    if (host) {
      void host
        .listen(ALERT_EVENT, () => void this.#takeActions())
        .then((off) => (this.#stopped ? void off() : (unlisten = off)))
        .catch(() => {});
      void this.#takeActions();
    }
    void this.#readEvents();
    void this.#readSpaces();
    return () => {
      this.#stopped = true;
      for (const stop of stops) stop();
      if (this.#timer !== null) clearTimeout(this.#timer);
      void unlisten?.();
    };
  }

  dismiss(key: string): void {
    this.toasts.set(this.toasts.get().filter((toast) => toast.key !== key));
  }

  /** Snoozes a toast: the host brings it back when notifications are on, else this page does. */
  snooze(reminder: Reminder, minutes: number): void {
    this.dismiss(reminder.key);
    if (this.#options.status.get() === "granted" && this.#options.host) {
      void this.#options.host
        .invoke("alerts_snooze", { alert: alertRecord(reminder), minutes })
        .catch(() => {});
      return;
    }
    const stored = snoozed(this.#storedSnoozes(), reminder, minutes, this.#now());
    this.#options.storage.setItem(SNOOZES_KEY, JSON.stringify(stored));
    this.#replan();
  }

  async markDone(reminder: Reminder): Promise<void> {
    this.dismiss(reminder.key);
    if (reminder.item.kind !== "task") return;
    try {
      await this.#options.actions.markDone(reminder.item);
    } catch {
      // Done elsewhere already, or its Space is gone: nothing left to remind of.
    }
  }

  open(reminder: Reminder): void {
    this.dismiss(reminder.key);
    this.#options.actions.open(reminder.item);
  }

  async #readEvents(): Promise<void> {
    const read = ++this.#reads;
    const { start, end } = planningRange(this.#options.today.get());
    try {
      const listed = await this.#options.source.list(
        start,
        end,
        (this.#options.timeZone ?? deviceZone)(),
      );
      if (read !== this.#reads || this.#stopped) return;
      this.#events = listed.map(eventItem);
      this.#combine();
    } catch (error) {
      (this.#options.warn ?? console.warn)("Reminders: could not list events:", error);
    }
  }

  async #readSpaces(): Promise<void> {
    try {
      const spaces = await this.#options.spaces.spaces();
      if (this.#stopped) return;
      this.#spaces = spaces;
      this.#combine();
    } catch (error) {
      (this.#options.warn ?? console.warn)("Reminders: could not read the Spaces:", error);
    }
  }

  #combine(): void {
    if (!this.#events || !this.#spaces) return;
    const { start, end } = planningRange(this.#options.today.get());
    this.#items = [...this.#events, ...taskItems(this.#spaces, start, end)];
    this.#replan();
  }

  #storedSnoozes(): Reminder[] {
    try {
      const parsed: unknown = JSON.parse(this.#options.storage.getItem(SNOOZES_KEY) ?? "[]");
      return Array.isArray(parsed) ? parsed.flatMap((value) => readReminder(value) ?? []) : [];
    } catch {
      return [];
    }
  }

  #lastCheck(): number | null {
    const stored = Number(this.#options.storage.getItem(CHECKED_AT_KEY) ?? "NaN");
    return Number.isFinite(stored) ? stored : null;
  }

  /** Plans again from what is loaded, hands the plan over, and sets the next wake-up. */
  #replan(): void {
    if (this.#stopped || this.#items === null) return;
    const { status, host, taskTime } = this.#options;
    const now = this.#now();
    const planned = planReminders(this.#items, taskTime.get());
    const working = workingList(planned, this.#storedSnoozes(), now);
    const state = status.get();

    if (state === "granted" && host) {
      const alerts = planned.slice(0, MOST_SCHEDULED).map(alertRecord);
      const text = JSON.stringify(alerts);
      if (text !== this.#scheduled) {
        this.#scheduled = text;
        void host.invoke("alerts_schedule", { alerts }).catch(() => {});
      }
    } else {
      this.#scheduled = "";
    }
    if (state === "notDetermined" && working.length > 0) {
      const asked = JSON.stringify(working.map((r) => r.key));
      if (asked !== this.#asked) {
        this.#asked = asked;
        void status.request();
      }
    }
    if (state === null) return;

    let next: number | null = null;
    if (state !== "granted") {
      const check = dueCheck(working, this.#lastCheck(), now);
      this.#options.storage.setItem(CHECKED_AT_KEY, String(now));
      if (check.due.length > 0) this.toasts.set(withToasts(this.toasts.get(), check.due));
      next = check.next;
    }
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(
      () => {
        this.#timer = null;
        // The window moves at midnight: read the new week's events, then plan again.
        void this.#readEvents();
        this.#replan();
      },
      wakeAt(next, now) - now,
    );
  }

  async #takeActions(): Promise<void> {
    let actions: unknown;
    try {
      actions = await this.#options.host!.invoke("alerts_take");
    } catch {
      return;
    }
    if (!Array.isArray(actions) || this.#stopped) return;
    for (const action of actions as { action?: unknown; payload?: unknown }[]) {
      const reminder = readReminder(action?.payload);
      if (!reminder) continue;
      // In the order the user acted: a notification shown and then opened ends up closed.
      if (action.action === "present") this.toasts.set(withToasts(this.toasts.get(), [reminder]));
      else if (action.action === "open") this.open(reminder);
      else if (action.action === "done") void this.markDone(reminder);
    }
  }
}
