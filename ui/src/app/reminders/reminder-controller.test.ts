import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CalendarSource, EventOccurrence } from "../../data/calendar/calendar-source.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import { Value } from "../../lib/observable.ts";
import { NotificationStatus, type NotificationState } from "./notification-status.ts";
import {
  CHECKED_AT_KEY,
  ReminderController,
  SNOOZES_KEY,
  type ReminderHost,
} from "./reminder-controller.ts";
import { eventItem } from "../calendar/calendar-items.ts";
import { planReminders, type Reminder } from "./reminder-plan.ts";

const at = (day: number, hour: number, minute = 0) =>
  new Date(2026, 11, day, hour, minute).getTime();

function occurrence(fields: Partial<EventOccurrence> = {}): EventOccurrence {
  const date = fields.date ?? "2026-12-16";
  return {
    id: "e1",
    title: "Stand-up",
    date,
    start: "10:00",
    end: "10:15",
    all_day: false,
    rrule: "none",
    alerts: [10, 0],
    notes: "",
    series: { date, start: "10:00", end: "10:15" },
    ...fields,
  };
}

/** A calendar that lists what it holds for any range asked, and records the ranges. */
function calendar(events: EventOccurrence[]) {
  const ranges: string[] = [];
  const changed = new Value(0);
  const source: CalendarSource = {
    list: async (start, end) => {
      ranges.push(`${start}/${end}`);
      return events.filter((e) => e.date >= start && e.date <= end);
    },
    events: async () => Promise.reject(new Error("unused")),
    create: async () => Promise.reject(new Error("unused")),
    replace: async () => Promise.reject(new Error("unused")),
    remove: async () => {},
    changed,
  };
  return { source, ranges, changed };
}

function space(tasks: object[]): SpaceRecord {
  return {
    id: "s1",
    name: "Work",
    space_configs: { todo: tasks },
  } as unknown as SpaceRecord;
}

function memoryStorage() {
  const values = new Map<string, string>();
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

class FakeHost implements ReminderHost {
  calls: [string, unknown][] = [];
  queued: unknown[] = [];
  #alert: (() => void) | null = null;
  state: NotificationState = "granted";

  async invoke(command: string, args?: object): Promise<unknown> {
    this.calls.push([command, args]);
    if (command === "alerts_take") return this.queued.splice(0);
    if (command === "alerts_status" || command === "alerts_request") return this.state;
    return null;
  }

  async listen(_event: string, handler: () => void) {
    this.#alert = handler;
    return async () => {
      this.#alert = null;
    };
  }

  announce(): void {
    this.#alert?.();
  }

  scheduled(): Reminder[][] {
    return this.calls
      .filter(([command]) => command === "alerts_schedule")
      .map(([, args]) =>
        (args as { alerts: { payload: string }[] }).alerts.map((a) => JSON.parse(a.payload)),
      );
  }
}

interface Setup {
  events?: EventOccurrence[];
  tasks?: object[];
  host?: FakeHost | null;
  storage?: ReturnType<typeof memoryStorage>;
  today?: Value<string>;
}

function setUp({
  events = [occurrence()],
  tasks = [],
  host = null,
  storage = memoryStorage(),
  today,
}: Setup) {
  const cal = calendar(events);
  const returned = new Value(0);
  const status = new NotificationStatus(host, returned);
  const opened: string[] = [];
  const done: string[] = [];
  const controller = new ReminderController({
    source: cal.source,
    spaces: { spaces: async () => [space(tasks)], subscribe: () => () => {} },
    today: today ?? new Value("2026-12-16"),
    taskTime: new Value("09:00"),
    status,
    host,
    actions: {
      open: (item) => void opened.push(item.id),
      markDone: async (item) => void done.push(item.taskId),
    },
    storage,
    returned,
  });
  const stop = controller.start();
  status.subscribe(() => {});
  const toastKeys = () => controller.toasts.get().map((t) => t.key.split("|").at(-1));
  return { controller, stop, storage, opened, done, toastKeys, cal };
}

describe("reminders", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(at(16, 9, 0));
  });
  afterEach(() => vi.useRealTimers());

  it("with notifications off, shows each of two alerts once, ten minutes apart, across a reload", async () => {
    const first = setUp({});
    await vi.advanceTimersByTimeAsync(0);
    expect(first.toastKeys()).toEqual([]);
    await vi.advanceTimersByTimeAsync(50 * 60_000 + 100); // 9:50
    expect(first.toastKeys()).toEqual(["10"]);
    first.stop();

    // The page reloads at 9:55: the 9:50 reminder is not shown again.
    vi.setSystemTime(at(16, 9, 55));
    const second = setUp({ storage: first.storage });
    await vi.advanceTimersByTimeAsync(0);
    expect(second.toastKeys()).toEqual([]);
    await vi.advanceTimersByTimeAsync(5 * 60_000 + 100); // 10:00
    expect(second.toastKeys()).toEqual(["0"]);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(second.toastKeys()).toEqual(["0"]);
    second.stop();
  });

  it("with notifications on, hands the host the earliest 56 and shows no toast itself", async () => {
    const host = new FakeHost();
    const week = Array.from({ length: 8 }, (_, day) => `2026-12-${16 + day}`).flatMap((date) =>
      ["08:00", "14:00"].map((start) =>
        occurrence({
          id: `e-${start}`,
          date,
          start,
          end: "15:00",
          alerts: [0, 5, 10, 15, 30, 60, 1440],
        }),
      ),
    );
    const { toastKeys, stop } = setUp({ host, events: week });
    await vi.advanceTimersByTimeAsync(0);
    const planned = planReminders(week.map(eventItem), "09:00");
    expect(planned.length).toBeGreaterThan(56);
    expect(
      host
        .scheduled()
        .at(-1)!
        .map((r) => r.key),
    ).toEqual(planned.slice(0, 56).map((r) => r.key));
    await vi.advanceTimersByTimeAsync(2 * 60 * 60_000);
    expect(toastKeys()).toEqual([]);
    stop();
  });

  it("snoozing with notifications off is kept in storage and shows again after a reload", async () => {
    const first = setUp({});
    await vi.advanceTimersByTimeAsync(50 * 60_000 + 100); // 9:50
    const toast = first.controller.toasts.get()[0]!;
    first.controller.snooze(toast, 30);
    expect(first.toastKeys()).toEqual([]);
    expect(JSON.parse(first.storage.values.get(SNOOZES_KEY)!)).toHaveLength(1);
    first.stop();

    const second = setUp({ storage: first.storage, events: [] });
    await vi.advanceTimersByTimeAsync(30 * 60_000 + 100); // 10:20
    expect(second.controller.toasts.get().map((t) => t.key)).toEqual([
      `${toast.key}|snooze|${at(16, 9, 50) + 100}`,
    ]);
    second.stop();
  });

  it("snoozing with notifications on asks the host and stores nothing", async () => {
    const host = new FakeHost();
    const { controller, storage, stop } = setUp({ host });
    await vi.advanceTimersByTimeAsync(0);
    const reminder = host.scheduled().at(-1)![0]!;
    controller.snooze(reminder, 10);
    expect(host.calls.at(-1)).toEqual([
      "alerts_snooze",
      { alert: expect.objectContaining({ key: reminder.key }), minutes: 10 },
    ]);
    expect(storage.values.has(SNOOZES_KEY)).toBe(false);
    stop();
  });

  it("carries out what the user did with a notification, skipping what it cannot read", async () => {
    const host = new FakeHost();
    const task = {
      id: "t1",
      name: "Send the invoice",
      due: "2026-12-16",
      done: false,
      priority: "",
      notes: [],
    };
    const { controller, opened, done, stop } = setUp({ host, tasks: [task] });
    await vi.advanceTimersByTimeAsync(0);
    const [eventReminder, , taskReminder] = [...host.scheduled().at(-1)!].sort((a, b) =>
      a.item.kind.localeCompare(b.item.kind),
    );
    host.queued = [
      { action: "present", payload: JSON.stringify(eventReminder) },
      { action: "open", payload: JSON.stringify(eventReminder) },
      { action: "done", payload: JSON.stringify(taskReminder) },
      { action: "done", payload: "{not json" },
    ];
    host.announce();
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual([eventReminder!.item.id]);
    expect(done).toEqual(["t1"]);
    // Opened: its toast went away again.
    expect(controller.toasts.get()).toEqual([]);
    stop();
  });

  it("a reminder missed by 20 minutes while asleep is not shown; one missed by 10 is", async () => {
    const storage = memoryStorage();
    storage.setItem(CHECKED_AT_KEY, String(at(16, 9, 0)));
    vi.setSystemTime(at(16, 10, 10));
    const { toastKeys, stop } = setUp({ storage });
    await vi.advanceTimersByTimeAsync(0);
    expect(toastKeys()).toEqual(["0"]);
    stop();
  });

  it("plans again when started a second time after a stop, as a remounted window does", async () => {
    const { controller, stop, toastKeys } = setUp({});
    stop();
    const again = controller.start();
    await vi.advanceTimersByTimeAsync(50 * 60_000 + 100); // 9:50
    expect(toastKeys()).toEqual(["10"]);
    again();
  });

  it("reads the next week again when the day moves on", async () => {
    const today = new Value("2026-12-16");
    const { cal, stop } = setUp({ today });
    await vi.advanceTimersByTimeAsync(0);
    today.set("2026-12-17");
    await vi.advanceTimersByTimeAsync(0);
    expect(cal.ranges).toContain("2026-12-17/2026-12-24");
    stop();
  });
});
