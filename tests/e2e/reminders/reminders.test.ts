// Reminders in the real desktop app against the real service: with a real notification server
// (dunst) on the session's bus, an event's reminder becomes a desktop notification whose buttons
// act, a snooze outlives a restart of the app, and "Mark done" on a task's reminder ticks the task;
// with no notification server at all, the app says so and shows the reminder in its window.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import type { ApiClient } from "../../../ui/src/data/api/client.ts";
import type { SpaceRecord } from "../../../ui/src/data/spaces/space-record.ts";
import { taskItems } from "../../../ui/src/app/calendar/calendar-items.ts";
import { alertRecord, planReminders } from "../../../ui/src/app/reminders/reminder-plan.ts";
import { dateString } from "../../../ui/src/app/tasks/due-date.ts";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { run, waitFor } from "../harness/processes.ts";
import { accountClient } from "../harness/service.ts";
import { Workspace } from "../workspace/workspace-page.ts";

const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");
// Long enough for a reminder set a minute or so ahead to fall due, never much longer.
const FALLS_DUE_MS = 150_000;

const pad = (n: number) => String(n).padStart(2, "0");
const localTime = (at: Date) => `${pad(at.getHours())}:${pad(at.getMinutes())}`;
/** "9:05 AM", as the app writes a start time. */
const clockLabel = (at: Date) =>
  `${at.getHours() % 12 || 12}:${pad(at.getMinutes())} ${at.getHours() < 12 ? "AM" : "PM"}`;

/** A timed event starting on a whole minute at least 45 seconds from now, reminding at its start;
 * answers its id and start. */
async function eventSoon(client: ApiClient, title: string): Promise<{ id: string; start: Date }> {
  const start = new Date(Math.ceil((Date.now() + 45_000) / 60_000) * 60_000);
  const end = new Date(start.getTime() + 30 * 60_000);
  const made = await client.createCalendarItem({
    title,
    date: dateString(start),
    start: localTime(start),
    // An event ending past midnight would be another day's: it runs to the end of this one.
    end: dateString(end) === dateString(start) ? localTime(end) : "23:59",
    all_day: false,
    rrule: "none",
    alerts: [0],
    tz: Intl.DateTimeFormat().resolvedOptions().timeZone,
    notes: "",
  });
  return { id: String(made.id), start };
}

interface Kept {
  id: string;
  fireAt: number;
  alert: {
    key: string;
    fireAt: number;
    title: string;
    body: string;
    kind: string;
    payload: string;
  };
}

/** The reminders the host keeps pending in its data folder. */
function kept(app: Desktop): Kept[] {
  const file = path.join(app.dataDir, "pending-alerts.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { pending: Kept[] }).pending;
}

/** The user turns to another window: the main window loses the focus. */
async function lookAway(app: Desktop) {
  const main = await app.window("main");
  if (!main) throw new Error("the main window is not there");
  await run("xdotool", ["windowminimize", "--sync", main.id]);
}

async function lookBack(app: Desktop) {
  const main = await app.window("main");
  if (!main) throw new Error("the main window is not there");
  await run("xdotool", ["windowactivate", "--sync", main.id]);
}

/** The rows of the calendar's "Calendars" popup, as their text. */
async function calendarsPopupRows(app: Desktop): Promise<string[]> {
  if (!(await app.session.exists(".cal-drawer"))) await app.click('[aria-label="Toggle calendar"]');
  await waitFor("the calendar", () => app.session.exists(".cal-body:not(.is-loading)"));
  await app.click(".cal-head__layers");
  await waitFor("the Calendars popup", () =>
    app.session.exists('[role="dialog"][aria-label="Calendars"]'),
  );
  return app.session.run<string[]>(
    `return [...document.querySelectorAll('[role="dialog"][aria-label="Calendars"] .cal-setting')]
       .map((row) => row.textContent.trim());`,
  );
}

/** The luminance (0 black to 1 white) of one pixel of a screenshot. */
async function luminance(file: string, x: number, y: number): Promise<number> {
  const at = `1x1+${Math.round(x)}+${Math.round(y)}`;
  return Number(await run("convert", [file, "-crop", at, "-format", "%[fx:luminance]", "info:"]));
}

function shot(name: string): string {
  mkdirSync(SCREENS, { recursive: true });
  return path.join(SCREENS, name);
}

describe("reminders with a notification server", () => {
  const started = serviceAndDesktop({ notifications: "dunst" });
  const ADA = { email: "ada@example.com", name: "Ada Lovelace" };

  it("a reminder becomes a desktop notification, its snooze outlives a restart, Mark done ticks the task", async () => {
    const dunst = started.desktop.notifications!;
    const client = await accountClient(ADA.email);
    const today = dateString(new Date());
    const space = await client.createSpace({
      id: crypto.randomUUID(),
      name: "Errands",
      at: new Date().toISOString(),
    });
    const spaceId = String(space.id);
    await client.updateSpace(spaceId, {
      space_config_patch: {
        todo: [
          {
            id: "rent",
            name: "Pay the rent",
            priority: "high",
            due: today,
            notes: [],
            done: false,
          },
        ],
      },
      at: new Date().toISOString(),
    });

    const device = new Device(started.desktop);
    let app: Desktop | null = await device.launch();
    try {
      // (An account that has Spaces already gets no first-run guide.)
      await device.signIn(app, ADA);
      // Made elsewhere while the app runs: the page hears of it, plans its reminder and hands it
      // to the host, which keeps it.
      const plumber = await eventSoon(client, "Call the plumber");
      const plumberKey = `event:${plumber.id}:${dateString(plumber.start)}|${dateString(plumber.start)}|0`;
      await waitFor("the reminder kept by the host", async () =>
        kept(app!).some((p) => p.id === plumberKey && p.fireAt === plumber.start.getTime()),
      );
      expect(await calendarsPopupRows(app)).toContain("Desktop notificationsOn");
      await app.screenshot(shot("reminders-calendars-popup-notifications-on.png"));

      // With the user in another window it reaches the notification server when it falls due.
      await lookAway(app);
      await waitFor("the notification", async () => (await dunst.displayed()) === 1, FALLS_DUE_MS);
      await run("import", ["-window", "root", shot("reminders-desktop-notification.png")]);
      expect(kept(app).some((p) => p.id === plumberKey)).toBe(false);

      // "Snooze 10 minutes" puts it back in the host's pending set, ten minutes on.
      const asked = Date.now();
      await dunst.choose("Snooze 10 minutes");
      const snooze = await waitFor("the snooze kept by the host", async () =>
        kept(app!).find((p) => p.id.startsWith(`${plumberKey}|snooze|`)),
      );
      expect(snooze.fireAt).toBeGreaterThanOrEqual(asked + 10 * 60_000);
      expect(snooze.fireAt).toBeLessThanOrEqual(Date.now() + 10 * 60_000);
      expect(dunst.menu()).toContain("Snooze 10 minutes");
      expect(dunst.menu()).not.toContain("Mark done");
      await dunst.closeAll();
      expect((await dunst.history())[0]).toEqual({
        appname: "Trovek",
        summary: "Call the plumber",
        body: `Starts at ${clockLabel(plumber.start)}`,
      });

      // Snoozed again for a moment, as the window's own snooze asks the host, and the app quits
      // before it comes back: only the host's kept set holds a snooze, and the next start keeps it.
      await app.invoke("alerts_snooze", { alert: snooze.alert, minutes: 0.75 });
      await lookBack(app);
      await app.quit();
      app = null;
      app = await device.launch();
      await lookAway(app);
      await waitFor(
        "the snoozed reminder back",
        async () => (await dunst.displayed()) === 1,
        FALLS_DUE_MS,
      );
      await dunst.closeAll();
      expect((await dunst.history())[0].summary).toBe("Call the plumber");
      // The ten-minute snooze chosen before the restart is still pending.
      expect(kept(app).map((p) => p.id)).toContain(snooze.id);

      // A task's reminder, as the page plans it from the Space, offers "Mark done": choosing it
      // ticks the task in the app, which sends it on to the service.
      const spaces = [(await client.getSpace(spaceId)) as unknown as SpaceRecord];
      const [rent] = planReminders(taskItems(spaces, today, today), "09:00");
      await app.invoke("alerts_snooze", { alert: alertRecord(rent), minutes: 0.05 });
      await waitFor("the task's notification", async () => (await dunst.displayed()) === 1);
      await dunst.choose("Mark done");
      await waitFor("the task done at the service", async () => {
        const todo = ((await client.getSpace(spaceId)) as unknown as SpaceRecord).space_configs
          .todo as { id: string; done: boolean }[];
        return todo.find((task) => task.id === "rent")?.done === true;
      });
      expect(dunst.menu()).toContain("Mark done");
      await lookBack(app);
      const page = new Workspace(app);
      await page.openSpace("Errands");
      await waitFor("the task among the done", async () =>
        (await page.sectionNames("done")).includes("Pay the rent"),
      );
    } finally {
      await app?.stop();
    }
  }, 480_000);
});

describe("reminders without a notification server", () => {
  const started = serviceAndDesktop({ notifications: "none" });
  const EMMY = { email: "emmy@example.com", name: "Emmy Noether" };

  it("the app says notifications are unavailable and shows the reminder in its window", async () => {
    const device = new Device(started.desktop);
    const app = await device.launch();
    try {
      await device.signIn(app, EMMY);
      await new Workspace(app).finishGuide();
      const plumber = await eventSoon(await accountClient(EMMY.email), "Call the plumber");
      expect(await app.invoke("alerts_status")).toBe("unavailable");

      const toast = await waitFor(
        "the reminder in the window",
        async () =>
          (await app.session.exists(".reminder-toast")) &&
          app.session.run<{ title: string; detail: string }>(
            `const toast = document.querySelector(".reminder-toast");
             return { title: toast.querySelector(".reminder-toast__title").textContent,
                      detail: toast.querySelector(".reminder-toast__detail").textContent };`,
          ),
        FALLS_DUE_MS,
      );
      expect(toast.title).toBe("Call the plumber");
      expect(toast.detail).toMatch(
        new RegExp(`^(Starting now|Started 1 min ago) · ${clockLabel(plumber.start)}$`),
      );
      // Nothing went to the host: it has no one to show reminders to.
      expect(kept(app)).toEqual([]);
      const toastShot = shot("reminders-toast-without-notifications.png");
      await app.screenshot(toastShot);
      // The snooze choice is drawn dark under the dark theme, so its light text can be read.
      const box = await app.session.run<{ x: number; y: number; height: number }>(
        `const r = document.querySelector(".reminder-toast__snooze").getBoundingClientRect();
         return { x: r.x, y: r.y, height: r.height };`,
      );
      expect(await luminance(toastShot, box.x + 3, box.y + box.height / 2)).toBeLessThan(0.3);

      const rows = await calendarsPopupRows(app);
      expect(rows.length).toBeGreaterThan(0);
      expect(rows.join("\n")).not.toContain("Desktop notifications");
      await app.screenshot(shot("reminders-calendars-popup-unavailable.png"));
    } finally {
      await app.stop();
    }
  }, 300_000);
});
