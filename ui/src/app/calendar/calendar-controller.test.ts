import { describe, expect, it } from "vitest";
import type {
  CalendarEvent,
  CalendarSource,
  EventInput,
  EventOccurrence,
} from "../../data/calendar/calendar-source.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpacesChanged } from "../../data/spaces/space-source.ts";
import { Value } from "../../lib/observable.ts";
import { CalendarController } from "./calendar-controller.ts";
import { groupByDay, shownItems } from "./calendar-items.ts";

/** Events kept in memory; repeating ones are listed daily or weekly as the service would. */
class MemorySource implements CalendarSource {
  saved: CalendarEvent[] = [];
  readonly changed = new Value(0);
  lists: string[] = [];
  failing = false;
  #next = 1;

  async list(start: string, end: string, timeZone: string): Promise<EventOccurrence[]> {
    this.lists.push(`${start}/${end}/${timeZone}`);
    if (this.failing) throw new Error("offline");
    const out: EventOccurrence[] = [];
    for (const event of this.saved) {
      for (let day = event.date; day <= end; day = nextDay(day, event.rrule === "weekly" ? 7 : 1)) {
        if (day >= start) {
          out.push({
            ...event,
            date: day,
            series: { date: event.date, start: event.start, end: event.end },
          });
        }
        if (event.rrule === "none") break;
      }
    }
    return out;
  }
  async events() {
    return [...this.saved];
  }
  async create(input: EventInput) {
    const event = { ...input, id: `e${this.#next++}` };
    this.saved.push(event);
    this.changed.set(this.changed.get() + 1);
    return event;
  }
  async replace(id: string, input: EventInput) {
    const event = { ...input, id };
    this.saved = this.saved.map((held) => (held.id === id ? event : held));
    this.changed.set(this.changed.get() + 1);
    return event;
  }
  async remove(id: string) {
    this.saved = this.saved.filter((held) => held.id !== id);
    this.changed.set(this.changed.get() + 1);
  }
}

function nextDay(day: string, by: number): string {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  const date = new Date(y, m - 1, d + by);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
}

class MemorySpaces {
  records: SpaceRecord[] = [];
  readonly #listeners = new Set<SpacesChanged>();
  async spaces() {
    return this.records;
  }
  subscribe(listener: SpacesChanged) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }
  set(records: SpaceRecord[]) {
    this.records = records;
    for (const listener of this.#listeners) listener(null);
  }
}

function space(id: string, name: string, todo: unknown[]): SpaceRecord {
  return {
    id,
    name,
    layout: null,
    ipad_layout: null,
    ipad_closed_tabs: [],
    space_configs: { todo },
    closed_tabs: [],
    position: null,
    created_at: "2025-01-01T00:00:00.000Z",
    updated_at: null,
  };
}

const event = (fields: Partial<CalendarEvent>): EventInput => ({
  title: "Call",
  date: "2025-03-04",
  start: "09:00",
  end: "10:00",
  all_day: false,
  rrule: "none",
  alerts: [],
  tz: "UTC",
  notes: "",
  ...fields,
});

const settle = () => new Promise((done) => setTimeout(done, 0));

function setUp() {
  const source = new MemorySource();
  const spaces = new MemorySpaces();
  const controller = new CalendarController({
    source,
    spaces,
    today: new Value("2025-03-04"),
    timeZone: () => "Europe/Paris",
    warn: () => {},
  });
  return { source, spaces, controller };
}

describe("the calendar's loading", () => {
  it("lists the visible range in the device's zone and is loaded once both layers arrive", async () => {
    const { source, controller } = setUp();
    expect(controller.items.get().range).toBeNull();
    const stop = controller.start();
    await settle();
    expect(source.lists).toEqual(["2025-02-23/2025-04-05/Europe/Paris"]);
    expect(controller.items.get().range).toEqual({ start: "2025-02-23", end: "2025-04-05" });
    stop();
  });

  it("shows a repeating event on each day it occurs, each with its own id", async () => {
    const { source, controller } = setUp();
    await source.create(event({ title: "Gym", date: "2025-03-01", rrule: "weekly" }));
    controller.setView("week");
    const stop = controller.start();
    await settle();
    controller.step(1);
    await settle();
    const ids = controller.items.get().events.map((item) => item.id);
    expect(ids).toEqual(["event:e1:2025-03-15"]);
    controller.setView("month");
    await settle();
    expect(controller.items.get().events.map((item) => item.date)).toEqual([
      "2025-03-01",
      "2025-03-08",
      "2025-03-15",
      "2025-03-22",
      "2025-03-29",
      "2025-04-05",
    ]);
    stop();
  });

  it("takes open dated tasks from every Space and drops one once completed", async () => {
    const { spaces, controller } = setUp();
    const task = (id: string, fields: object) => ({
      id,
      name: id,
      priority: "",
      due: null,
      notes: [],
      done: false,
      ...fields,
    });
    spaces.set([
      space("s1", "Home", [
        task("pay", { due: "2025-03-10", priority: "high" }),
        task("undated", {}),
        task("done", { due: "2025-03-10", done: true }),
        task("outside", { due: "2025-05-01" }),
      ]),
      space("s2", "Work", [task("ship", { due: "2025-03-10" })]),
    ]);
    const stop = controller.start();
    await settle();
    const tasks = controller.items.get().tasks;
    expect(tasks.map((item) => item.id)).toEqual(["task:s1:pay", "task:s2:ship"]);
    expect(tasks[0]).toMatchObject({
      spaceName: "Home",
      color: "var(--color-danger)",
      allDay: true,
    });
    spaces.set([space("s1", "Home", [task("pay", { due: "2025-03-10", done: true })])]);
    await settle();
    expect(controller.items.get().tasks).toEqual([]);
    stop();
  });

  it("reloads when the source says the events changed", async () => {
    const { source, controller } = setUp();
    const stop = controller.start();
    await settle();
    await source.create(event({ title: "New" }));
    await settle();
    expect(controller.items.get().events.map((item) => item.title)).toEqual(["New"]);
    stop();
    await source.create(event({ title: "After" }));
    await settle();
    expect(controller.items.get().events.map((item) => item.title)).toEqual(["New"]);
  });

  it("keeps the earlier items when a listing fails", async () => {
    const { source, controller } = setUp();
    await source.create(event({}));
    const stop = controller.start();
    await settle();
    source.failing = true;
    controller.reload();
    await settle();
    expect(controller.items.get().events).toHaveLength(1);
    expect(controller.items.get().range).not.toBeNull();
    stop();
  });

  it("drops a slow answer for a range no longer on show", async () => {
    const { source, controller } = setUp();
    let release: (value: EventOccurrence[]) => void = () => {};
    const list = source.list.bind(source);
    source.list = (start, end, zone) =>
      start === "2025-02-23" ? new Promise((done) => (release = done)) : list(start, end, zone);
    await source.create(event({ date: "2025-04-10" }));
    const stop = controller.start();
    controller.step(1);
    await settle();
    release([]);
    await settle();
    expect(controller.items.get().range?.start).toBe("2025-03-30");
    expect(controller.items.get().events).toHaveLength(1);
    stop();
  });
});

describe("moving around", () => {
  it.each([
    { keys: ["ArrowRight"], view: "month", cursor: "2025-03-04", selected: "2025-03-05" },
    { keys: ["ArrowUp"], view: "month", cursor: "2025-02-25", selected: "2025-02-25" },
    {
      keys: ["ArrowDown", "ArrowDown"],
      view: "month",
      cursor: "2025-03-04",
      selected: "2025-03-18",
    },
    { keys: ["PageDown"], view: "month", cursor: "2025-04-01", selected: "2025-04-01" },
    { keys: ["PageUp"], view: "week", cursor: "2025-02-25", selected: "2025-02-25" },
    { keys: ["ArrowRight"], view: "week", cursor: "2025-03-04", selected: "2025-03-05" },
    {
      keys: ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight"],
      view: "week",
      cursor: "2025-03-09",
      selected: "2025-03-09",
    },
    { keys: ["ArrowLeft"], view: "day", cursor: "2025-03-03", selected: "2025-03-03" },
    { keys: ["PageDown"], view: "day", cursor: "2025-03-05", selected: "2025-03-05" },
  ] as const)("$keys in the $view view", ({ keys, view, cursor, selected }) => {
    const { controller } = setUp();
    controller.setView(view);
    for (const key of keys) expect(controller.pressKey(key)).toBe(true);
    expect(controller.place.get()).toEqual({ view, cursor, selected });
  });

  it("switching view moves the cursor to the selected day", () => {
    const { controller } = setUp();
    controller.select("2025-03-20");
    controller.setView("week");
    expect(controller.range()).toEqual({ start: "2025-03-16", end: "2025-03-22" });
  });

  it("selecting a day of another month moves the cursor there", () => {
    const { controller } = setUp();
    controller.select("2025-04-02");
    expect(controller.place.get()).toMatchObject({ cursor: "2025-04-02", selected: "2025-04-02" });
    controller.goToday();
    expect(controller.place.get()).toMatchObject({ cursor: "2025-03-04", selected: "2025-03-04" });
  });
});

describe("items by day", () => {
  it("puts all-day items first, then timed ones by start, ties by title; hidden layers go", async () => {
    const { source, spaces, controller } = setUp();
    for (const fields of [
      { title: "b late", start: "11:00", end: "12:00" },
      { title: "b", start: "09:00", end: "10:00" },
      { title: "a", start: "09:00", end: "10:00" },
      { title: "Trip", all_day: true, start: null, end: null },
    ]) {
      await source.create(event(fields));
    }
    spaces.set([space("s", "S", [{ id: "t", name: "Due", due: "2025-03-04" }])]);
    const stop = controller.start();
    await settle();
    const { events, tasks } = controller.items.get();
    const all = { calendar_show_events: "1", calendar_show_tasks: "1" };
    expect(
      groupByDay(shownItems(events, tasks, all))
        .get("2025-03-04")
        ?.map((i) => i.title),
    ).toEqual(["Due", "Trip", "a", "b", "b late"]);
    const none = { calendar_show_events: "0", calendar_show_tasks: "0" };
    expect(shownItems(events, tasks, none)).toEqual([]);
    stop();
  });
});
