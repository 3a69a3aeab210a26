// The calendar benchmark's page: the drawer over an account of 2,000 events and 1,000 dated
// tasks in this month's view, read from memory so that only the drawer's own work is timed.
// `openCalendar()` and `nextWeek()` time one step each, from the click to the frame painted
// with its items.

import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";
import type {
  CalendarEvent,
  CalendarSource,
  EventOccurrence,
} from "../../ui/src/data/calendar/calendar-source.ts";
import { CalendarCorner } from "../../ui/src/app/calendar/CalendarDrawer.tsx";
import { addDays, visibleRange, weekStart } from "../../ui/src/app/calendar/calendar-dates.ts";
import { dateString } from "../../ui/src/app/tasks/due-date.ts";
import { CalendarSettings } from "../../ui/src/data/session/calendar-settings.ts";
import { AccountSettings } from "../../ui/src/data/session/settings.ts";
import type { SpaceRecord } from "../../ui/src/data/spaces/space-record.ts";
import type { SpaceSource } from "../../ui/src/data/spaces/space-source.ts";
import { Value } from "../../ui/src/lib/observable.ts";
import "../../ui/src/styles/tokens/index.css";
import "../../ui/src/styles/theme-rules.css";
import "../../ui/src/styles/base.css";
import "../../ui/src/styles/controls.css";

const params = new URLSearchParams(location.search);
const EVENTS = Number(params.get("events") ?? 2000);
const TASKS = Number(params.get("tasks") ?? 1000);

const today = dateString(new Date());
const { start, end } = visibleRange("month", today);
const span = Math.round((Date.parse(end) - Date.parse(start)) / 86_400_000) + 1;
const pad = (n: number) => String(n).padStart(2, "0");

const events: CalendarEvent[] = Array.from({ length: EVENTS }, (_, i) => {
  // Spread from 7:00 to 21:00 on quarter hours, so many overlap.
  const offset = (i * 37) % 840;
  const minutes = 420 + offset - (offset % 15);
  const allDay = i % 10 === 0;
  return {
    id: `e${i}`,
    title: `Event ${i}`,
    date: addDays(start, i % span),
    start: allDay ? null : `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`,
    end: allDay ? null : `${pad(Math.floor(minutes / 60) + 1)}:${pad(minutes % 60)}`,
    all_day: allDay,
    rrule: "none",
    alerts: [10],
    tz: "UTC",
    notes: "",
  };
});

const source: CalendarSource = {
  async list(from, to): Promise<EventOccurrence[]> {
    return events
      .filter((event) => event.date >= from && event.date <= to)
      .map(({ tz: _tz, ...event }) => ({
        ...event,
        series: { date: event.date, start: event.start, end: event.end },
      }));
  },
  events: async () => events,
  create: () => Promise.reject(new Error("not in the benchmark")),
  replace: () => Promise.reject(new Error("not in the benchmark")),
  remove: () => Promise.reject(new Error("not in the benchmark")),
  changed: new Value(0),
};

const priorities = ["", "high", "medium", "low"];
const spaceRecords: SpaceRecord[] = Array.from({ length: 10 }, (_, s) => ({
  id: `s${s}`,
  name: `Space ${s}`,
  layout: null,
  ipad_layout: null,
  ipad_closed_tabs: [],
  space_configs: {
    todo: Array.from({ length: TASKS / 10 }, (_, t) => ({
      id: `t${s}-${t}`,
      name: `Task ${s}-${t}`,
      priority: priorities[t % 4],
      due: addDays(start, (s * 7 + t) % span),
      notes: [],
      done: false,
      inProgress: false,
    })),
  },
  closed_tabs: [],
  position: s,
  created_at: "2025-01-01T00:00:00.000Z",
  updated_at: null,
}));

const spaces = {
  spaces: async () => spaceRecords,
  subscribe: () => () => {},
} as unknown as SpaceSource;

const settings = new CalendarSettings(
  new AccountSettings({ getSettings: async () => ({}), putSetting: async () => {} }),
);

createRoot(document.getElementById("root")!).render(
  <MemoryRouter>
    <CalendarCorner source={source} spaces={spaces} settings={settings} />
  </MemoryRouter>,
);

const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

/** Waits for `ready`, then for the frame after it; ms from `started`. */
async function until(ready: () => boolean, started: number): Promise<number> {
  while (!ready()) await new Promise((done) => requestAnimationFrame(done));
  await painted();
  return performance.now() - started;
}

/** Weeks of the month view before today's, and in all: the week view steps inside them. */
const weeks = {
  before: Math.round((Date.parse(weekStart(today)) - Date.parse(start)) / (7 * 86_400_000)),
  total: Math.round(span / 7),
};

const loaded = () => document.querySelector(".cal-body:not(.is-loading)") !== null;

Object.assign(window, {
  async openCalendar(): Promise<number> {
    const started = performance.now();
    document.querySelector<HTMLElement>(".cal-corner")!.click();
    return until(() => loaded() && document.querySelector(".cal-line") !== null, started);
  },
  async showWeek(): Promise<void> {
    [...document.querySelectorAll<HTMLElement>(".cal-head__views button")]
      .find((button) => button.textContent === "Week")!
      .click();
    await until(() => loaded() && document.querySelector(".cal-event") !== null, 0);
  },
  async nextWeek(direction: 1 | -1): Promise<number> {
    const label = document.querySelector(".cal-head__label")!.textContent;
    const started = performance.now();
    document
      .querySelector<HTMLElement>(`[aria-label="${direction > 0 ? "Next" : "Previous"}"]`)!
      .click();
    return until(
      () => loaded() && document.querySelector(".cal-head__label")!.textContent !== label,
      started,
    );
  },
  weeks: () => weeks,
  shown: () => ({
    lines: document.querySelectorAll(".cal-line").length,
    events: document.querySelectorAll(".cal-event").length,
  }),
});
