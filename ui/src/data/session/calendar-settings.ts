// The calendar's four account settings, shared by every calendar view: read once from the
// account's settings, shown at once when changed, put back when the write fails.

import { Value, type Observable } from "../../lib/observable.ts";
import type { AccountSettings } from "./settings.ts";

export const CALENDAR_DEFAULTS = {
  calendar_event_alert: "10",
  calendar_task_alert_time: "09:00",
  calendar_show_events: "1",
  calendar_show_tasks: "1",
} as const;

export type CalendarSettingKey = keyof typeof CALENDAR_DEFAULTS;
export type CalendarSettingValues = Record<CalendarSettingKey, string>;

const KEYS = Object.keys(CALENDAR_DEFAULTS) as CalendarSettingKey[];

export class CalendarSettings implements Observable<CalendarSettingValues> {
  readonly #settings: AccountSettings;
  readonly #values = new Value<CalendarSettingValues>({ ...CALENDAR_DEFAULTS });
  #loading: Promise<void> | null = null;
  /** Keys changed here: a read that was already under way must not undo them. */
  readonly #changed = new Set<CalendarSettingKey>();

  constructor(settings: AccountSettings) {
    this.#settings = settings;
  }

  get(): CalendarSettingValues {
    return this.#values.get();
  }

  subscribe(listener: (values: CalendarSettingValues) => void): () => void {
    return this.#values.subscribe(listener);
  }

  /** Reads the account's values once; after a failure the defaults stay and the next call reads again. */
  load(): Promise<void> {
    this.#loading ??= this.#settings.load().then(
      (stored) => {
        const values = { ...this.get() };
        for (const key of KEYS) {
          if (!this.#changed.has(key)) values[key] = stored[key] ?? CALENDAR_DEFAULTS[key];
        }
        this.#values.set(values);
      },
      () => {
        this.#loading = null;
      },
    );
    return this.#loading;
  }

  /** Shows the value at once and writes it; a failed write restores the earlier value. */
  async set(key: CalendarSettingKey, value: string): Promise<void> {
    const previous = this.get()[key];
    if (previous === value) return;
    this.#changed.add(key);
    this.#values.set({ ...this.get(), [key]: value });
    try {
      await this.#settings.save(key, value);
    } catch {
      // A later change of the same key has already replaced this one; leave it.
      if (this.get()[key] === value) this.#values.set({ ...this.get(), [key]: previous });
    }
  }
}
