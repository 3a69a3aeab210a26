// The calendar drawer in Chromium against the real reference service: events made, edited,
// moved and deleted in the month, week and day views, tasks made into a Space and marked done,
// the Calendars popup, calendar files in and out, keys between days, and screenshots of each view in a dark and a light
// theme. Needs the service executable in TROVEK_SERVICE_BIN.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { addDays } from "../../src/app/calendar/calendar-dates.ts";
import { dateString } from "../../src/app/tasks/due-date.ts";
import { importCalendar } from "../../src/data/calendar/ical.ts";
import { testClient } from "../support/api-client.ts";
import { signIn as signInByCode } from "../support/reference-service.ts";
import { appWithService, SCREENS, signInOnServicePage } from "./harness.ts";

const SERVICE_BIN = process.env["TROVEK_SERVICE_BIN"];

describe.skipIf(!SERVICE_BIN)(
  "the calendar with the reference service",
  { timeout: 90_000 },
  () => {
    const app = appWithService(SERVICE_BIN as string, "trovek-calendar-");
    let contexts: BrowserContext[] = [];
    let accounts = 0;

    afterEach(async () => {
      await Promise.all(contexts.map((context) => context.close()));
      contexts = [];
    });

    /** A new account with one Space, signed in and showing it. */
    async function signIn(options: { theme?: string; width?: number; clock?: boolean } = {}) {
      const context = await app.browser.newContext({
        viewport: { width: options.width ?? 1280, height: 800 },
        reducedMotion: "reduce",
      });
      contexts.push(context);
      // The page's clock runs from now as usual, but a test can move it on.
      if (options.clock) await context.clock.install({ time: Date.now() });
      if (options.theme) {
        await context.addInitScript((theme) => {
          try {
            localStorage.setItem("trovek-theme", theme);
          } catch {
            // The blank page before the first navigation has no storage.
          }
        }, options.theme);
      }
      const page = await context.newPage();
      page.on("pageerror", (error) => {
        throw error;
      });
      accounts += 1;
      const email = `calendar${accounts}@example.test`;
      await signInOnServicePage(page, app.origin, email);
      await page.click(".sidebar__new");
      await page.fill(".sidebar__new-input", "Home");
      await page.press(".sidebar__new-input", "Enter");
      await page.waitForURL(/\/space\/[0-9a-f-]{36}$/);
      const spaceId = new URL(page.url()).pathname.split("/").pop() as string;
      return { page, email, spaceId };
    }

    async function openCalendar(page: Page): Promise<Locator> {
      await page.getByRole("button", { name: "Toggle calendar" }).click();
      const drawer = page.locator(".cal-drawer");
      await drawer.locator(".cal-body:not(.is-loading)").waitFor();
      return drawer;
    }

    async function view(drawer: Locator, name: "Month" | "Week" | "Day") {
      await drawer.locator(".cal-head__views").getByRole("button", { name }).click();
      await drawer.locator(".cal-body:not(.is-loading)").waitFor();
    }

    const editor = (page: Page) => page.locator(".cal-editor");

    /** Types a time into a time field, a key at a time, as a person would. */
    async function typeTime(page: Page, field: "Start" | "End", keys: string[]) {
      await editor(page)
        .getByRole("group", { name: field })
        .getByRole("spinbutton", { name: "Hour" })
        .focus();
      for (const key of keys) await page.keyboard.press(key);
    }

    async function save(page: Page) {
      await editor(page).getByRole("button", { name: "Save" }).click();
      await editor(page).waitFor({ state: "detached" });
    }

    async function details(page: Page, title: string, scope: Locator) {
      await scope.getByRole("button", { name: title }).first().click();
      const dialog = page.getByRole("dialog", { name: title });
      await dialog.waitFor();
      return dialog;
    }

    async function deleteEvent(page: Page, dialog: Locator, repeating = false) {
      await dialog.getByRole("button", { name: "Delete" }).click();
      const ask = page.getByRole("alertdialog", { name: "Delete this event?" });
      await expect(ask.locator(".dialog__detail").count()).resolves.toBe(repeating ? 1 : 0);
      await ask.getByRole("button", { name: "Delete" }).click();
      await ask.waitFor({ state: "detached" });
    }

    /** The account's events as the service lists them for a range. */
    async function serviceEvents(email: string, start: string, end: string) {
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
      const listed = await testClient(app.apiBase, { session }).listCalendarItems(start, end, zone);
      return (listed as { title: string; date: string; start: string | null; end: string | null }[])
        .map(
          (event) => `${event.date} ${event.start ?? "all day"}–${event.end ?? ""} ${event.title}`,
        )
        .sort();
    }

    const today = () => dateString(new Date());

    it("month view: makes an event with New, edits it, moves it to another day and deletes it", async () => {
      const { page, email } = await signIn();
      const drawer = await openCalendar(page);
      await drawer.getByRole("button", { name: "New", exact: true }).click();
      await expect(editor(page).getAttribute("aria-label")).resolves.toBe("New event");
      // A blank title is refused before anything is sent.
      await editor(page).getByRole("button", { name: "Save" }).click();
      await expect(editor(page).locator(".cal-error").textContent()).resolves.toBe(
        "Give the event a title.",
      );
      await editor(page).getByLabel("Event title").fill("Dentist");
      await editor(page).getByRole("checkbox", { name: "All day" }).check();
      await save(page);

      const cell = drawer.locator(`.cal-cell[data-day="${today()}"]`);
      await cell.getByRole("button", { name: "Dentist" }).waitFor();
      const list = drawer.locator(".cal-day-list");
      await expect(list.locator(".cal-day-item__when").allTextContents()).resolves.toEqual([
        "All day",
      ]);
      await expect(list.locator(".cal-day-item__detail").allTextContents()).resolves.toEqual([
        "Trovek",
      ]);

      // Edit: a new title and a day later.
      const later = addDays(today(), 1);
      let dialog = await details(page, "Dentist", list);
      await dialog.getByRole("button", { name: "Edit" }).click();
      await expect(editor(page).getAttribute("aria-label")).resolves.toBe("Edit event");
      await editor(page).getByLabel("Event title").fill("Dentist, moved");
      await editor(page).getByLabel("Date").fill(later);
      await save(page);
      await drawer
        .locator(`.cal-cell[data-day="${later}"]`)
        .getByRole("button", { name: "Dentist, moved" })
        .waitFor();
      await expect(cell.locator(".cal-line").count()).resolves.toBe(0);
      await expect(serviceEvents(email, today(), later)).resolves.toEqual([
        `${later} all day– Dentist, moved`,
      ]);

      dialog = await details(page, "Dentist, moved", drawer.locator(".cal-day-list"));
      await deleteEvent(page, dialog);
      await drawer.locator(".cal-day-list__empty").waitFor();
      await expect(drawer.locator(".cal-day-list__empty").textContent()).resolves.toBe(
        "Nothing on this day",
      );
      await expect(serviceEvents(email, today(), later)).resolves.toEqual([]);
    });

    it("week view: makes an event from the grid's menu, moves it by typing a new start, and deletes it", async () => {
      const { page, email } = await signIn();
      const drawer = await openCalendar(page);
      await view(drawer, "Week");
      const column = drawer.locator(`.cal-grid__column[data-day="${today()}"]`);
      // 40 px an hour from midnight at the column's top: 400 px down is 10:00, 425 px is in the
      // half hour from 10:30.
      await column.scrollIntoViewIfNeeded();
      await drawer.locator(".cal-grid__scroll").evaluate((el) => (el.scrollTop = 300));
      await column.dblclick({ position: { x: 20, y: 400 + 25 } });
      const menu = page.getByRole("menu");
      await expect(menu.getByRole("menuitem").allTextContents()).resolves.toEqual([
        "New event",
        "New task",
      ]);
      await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe(
        "New event",
      );
      await page.keyboard.press("Enter");
      await editor(page).getByLabel("Event title").fill("Review");
      await expect(editor(page).locator(".cal-duration").textContent()).resolves.toBe("1 hr");
      // The draft shows in the grid while the popup is open.
      await column.locator(".cal-event.is-draft", { hasText: "Review" }).waitFor();
      await save(page);
      // The drawer reloads its range after a save: wait for the saved block, not the draft's.
      const block = column.locator(".cal-event:not(.is-draft)", { hasText: "Review" });
      await column.locator('.cal-event:not(.is-draft)[title="Review, 10:30 AM"]').waitFor();

      // Typing 2, 3, 0 and p makes the start 2:30 PM; the end keeps the hour.
      const dialog = await details(page, "Review", column);
      await dialog.getByRole("button", { name: "Edit" }).click();
      await typeTime(page, "Start", ["2", "3", "0", "p"]);
      await expect(editor(page).locator(".cal-duration").textContent()).resolves.toBe("1 hr");
      await save(page);
      await column.locator('.cal-event:not(.is-draft)[title="Review, 2:30 PM"]').waitFor();
      await expect(block.count()).resolves.toBe(1);
      await expect(serviceEvents(email, today(), today())).resolves.toEqual([
        `${today()} 14:30–15:30 Review`,
      ]);

      await deleteEvent(page, await details(page, "Review", column));
      await block.waitFor({ state: "detached" });
      await expect(serviceEvents(email, today(), today())).resolves.toEqual([]);
    });

    it("day view: a repeating event, lanes for overlaps, a late slot clamped, and the series deleted", async () => {
      const { page, email } = await signIn();
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const client = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
      const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
      const event = (title: string, start: string, end: string, rrule = "none") =>
        client.createCalendarItem({
          title,
          date: today(),
          start,
          end,
          all_day: false,
          rrule,
          alerts: [],
          tz: zone,
          notes: "",
        });
      await event("One", "09:00", "10:00");
      await event("Two", "09:15", "10:15");
      await event("Three", "09:30", "11:00");
      await event("Four", "10:30", "11:30", "daily");
      const drawer = await openCalendar(page);
      await view(drawer, "Day");
      const column = drawer.locator(".cal-grid__column");
      await column.locator(".cal-event").nth(3).waitFor();
      // Three overlapping events and a fourth overlapping only the third share three lanes.
      const widths = await column
        .locator(".cal-event")
        .evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().width)));
      expect(new Set(widths).size).toBe(1);
      const lefts = await column
        .locator(".cal-event")
        .evaluateAll((els) =>
          Object.fromEntries(
            els.map((el) => [
              el.querySelector(".cal-event__title")?.textContent,
              Math.round(el.getBoundingClientRect().left),
            ]),
          ),
        );
      expect(lefts["Four"]).toBe(lefts["One"]);
      expect(new Set([lefts["One"], lefts["Two"], lefts["Three"]]).size).toBe(3);

      // A new event from the last slot starts 10:45 PM and ends 11:45 PM.
      await drawer.locator(".cal-grid__scroll").evaluate((el) => (el.scrollTop = el.scrollHeight));
      const box = await column.boundingBox();
      if (!box) throw new Error("no column");
      // 48 px an hour; 23:00 is 23 × 48 = 1104 px down the column.
      await column.click({ button: "right", position: { x: box.width - 10, y: 1104 + 4 } });
      await page.getByRole("menuitem", { name: "New event" }).click();
      const start = editor(page).getByRole("group", { name: "Start" });
      const end = editor(page).getByRole("group", { name: "End" });
      await expect(start.getAttribute("aria-label")).resolves.toBe("Start");
      await expect(
        Promise.all(
          [start, end].map((field) => field.locator("[role=spinbutton]").allTextContents()),
        ),
      ).resolves.toEqual([
        ["10", "45", "PM"],
        ["11", "45", "PM"],
      ]);
      await page.keyboard.press("Escape");
      await editor(page).waitFor({ state: "detached" });

      // The repeating event shows tomorrow too, and deleting it asks about every repeat.
      await drawer.getByRole("button", { name: "Next" }).click();
      await drawer.locator(".cal-body:not(.is-loading)").waitFor();
      await column.locator(".cal-event", { hasText: "Four" }).waitFor();
      await deleteEvent(page, await details(page, "Four", column), true);
      await column.locator(".cal-event").first().waitFor({ state: "detached" });
      await expect(serviceEvents(email, today(), addDays(today(), 1))).resolves.toEqual([
        `${today()} 09:00–10:00 One`,
        `${today()} 09:15–10:15 Two`,
        `${today()} 09:30–11:00 Three`,
      ]);
    });

    it("makes a task into a Space, shows it among the due dates, and marks it done", async () => {
      const { page } = await signIn();
      const drawer = await openCalendar(page);
      const cell = drawer.locator(`.cal-cell[data-day="${today()}"]`);
      await cell.dblclick();
      await page.getByRole("menuitem", { name: "New task" }).click();
      await editor(page).getByLabel("Your task").fill("Pay rent");
      // The Space of the open route is picked; without one, saving asks for it.
      await editor(page).getByLabel("Space").selectOption("");
      await editor(page).getByRole("button", { name: "Save" }).click();
      await expect(editor(page).locator(".cal-error").textContent()).resolves.toBe(
        "Pick the Space this task belongs to.",
      );
      await editor(page).getByLabel("Space").selectOption({ label: "Home" });
      await editor(page).getByLabel("Priority").selectOption("high");
      await save(page);
      const list = drawer.locator(".cal-day-list");
      await list.getByRole("button", { name: /Pay rent/ }).waitFor();
      await expect(list.locator(".cal-day-item__detail").allTextContents()).resolves.toEqual([
        "Task · Home · High",
      ]);
      // The Space's Tasks tab has it too.
      await page.locator(".tasks-name", { hasText: "Pay rent" }).waitFor();

      const dialog = await details(page, "Pay rent", list);
      await dialog.getByRole("button", { name: "Mark done" }).click();
      await dialog.waitFor({ state: "detached" });
      await list.locator(".cal-day-list__empty").waitFor();
    });

    it("hiding both layers shows the dot and an empty calendar; the choice is kept", async () => {
      const { page, email } = await signIn();
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      await testClient(app.apiBase, { session, originId: crypto.randomUUID() }).createCalendarItem({
        title: "Lunch",
        date: today(),
        start: "12:00",
        end: "13:00",
        all_day: false,
        rrule: "none",
        alerts: [],
        tz: "UTC",
        notes: "",
      });
      const drawer = await openCalendar(page);
      await drawer.locator(".cal-line", { hasText: "Lunch" }).waitFor();
      await drawer.getByRole("button", { name: "Calendars" }).click();
      const popup = page.getByRole("dialog", { name: "Calendars" });
      await popup.getByRole("checkbox", { name: "Events" }).uncheck();
      await popup.getByRole("checkbox", { name: "Task due dates" }).uncheck();
      await drawer.locator(".cal-line").first().waitFor({ state: "detached" });
      await drawer.getByTestId("layers-dot").waitFor();
      await popup.getByRole("combobox", { name: "Events" }).selectOption("none");
      await page.keyboard.press("Escape");
      await popup.waitFor({ state: "detached" });

      // A new event starts without alerts now; the settings reach the account.
      await page.reload();
      const again = await openCalendar(page);
      await again.getByTestId("layers-dot").waitFor();
      await expect(again.locator(".cal-line").count()).resolves.toBe(0);
      await again.getByRole("button", { name: "New", exact: true }).click();
      await expect(editor(page).locator(".cal-alert-chip").count()).resolves.toBe(0);
    });

    it("arrow keys move between days and weeks, Page Down between months", async () => {
      const { page } = await signIn();
      const drawer = await openCalendar(page);
      await drawer.locator(`.cal-cell[data-day="${today()}"]`).click();
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowDown");
      const selected = addDays(today(), 8);
      await drawer.locator(`.cal-cell.is-selected[data-day="${selected}"]`).waitFor();
      await page.keyboard.press("PageDown");
      const [y, m] = today().split("-").map(Number) as [number, number];
      const next = dateString(new Date(y, m, 1));
      await drawer.locator(`.cal-cell.is-selected[data-day="${next}"]`).waitFor();
      await expect(drawer.locator(".cal-head__label").textContent()).resolves.toBe(
        new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" }).format(
          new Date(y, m, 1),
        ),
      );
    });

    it("opens on the window event, widens by its edge up to 640 px and keeps the width", async () => {
      const { page } = await signIn();
      await page.evaluate(() => window.dispatchEvent(new Event("trovek:open-calendar")));
      const drawer = page.locator(".cal-drawer");
      await drawer.waitFor();
      const width = () => drawer.evaluate((el) => el.getBoundingClientRect().width);
      await expect(width()).resolves.toBe(520);
      // Compact under 600 px: "New" is an icon.
      await drawer.getByRole("button", { name: "New", exact: true }).locator("svg").waitFor();
      const grip = drawer.locator(".cal-drawer__grip");
      const box = await grip.boundingBox();
      if (!box) throw new Error("no grip");
      await page.mouse.move(box.x + 3, box.y + 200);
      await page.mouse.down();
      await page.mouse.move(box.x - 60, box.y + 200, { steps: 4 });
      await page.mouse.move(box.x - 300, box.y + 200, { steps: 4 });
      await page.mouse.up();
      await expect(width()).resolves.toBe(640);
      await expect(
        drawer.getByRole("button", { name: "New", exact: true }).textContent(),
      ).resolves.toBe("New");
      await page.reload();
      await openCalendar(page);
      await expect(width()).resolves.toBe(640);
    });

    it.each([
      ["Midnight", "midnight"],
      ["Royal", "royal"],
    ])("%s: month, week and day views", async (label, theme) => {
      const { page, email, spaceId } = await signIn({ theme });
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const client = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
      const base = { alerts: [10], tz: "UTC", notes: "", rrule: "none" };
      const day = today();
      for (const [title, date, start, end] of [
        ["Stand-up", day, "09:00", "09:15"],
        ["Design review", day, "10:00", "11:30"],
        ["Pairing", day, "10:30", "12:00"],
        ["Lunch with Sam", day, "12:30", "13:30"],
        ["Gym", addDays(day, 1), "07:00", "08:00"],
        ["Planning", addDays(day, 2), "14:00", "15:00"],
        ["Conference", addDays(day, -1), null, null],
      ] as const) {
        await client.createCalendarItem({
          ...base,
          title,
          date,
          start,
          end,
          all_day: start === null,
        });
      }
      await client.updateSpace(spaceId, {
        space_config_patch: {
          todo: [
            { id: "t1", name: "Send invoice", priority: "high", due: day, notes: [], done: false },
            {
              id: "t2",
              name: "Renew passport",
              priority: "low",
              due: addDays(day, 3),
              notes: [],
              done: false,
            },
          ],
        },
        at: new Date().toISOString(),
      });
      const drawer = await openCalendar(page);
      await drawer.locator(".cal-day-item", { hasText: "Design review" }).waitFor();
      await page.screenshot({ path: join(SCREENS, `calendar-month-${label}.png`) });
      await view(drawer, "Week");
      await drawer.locator(".cal-event", { hasText: "Pairing" }).waitFor();
      await page.screenshot({ path: join(SCREENS, `calendar-week-${label}.png`) });
      await view(drawer, "Day");
      await drawer.locator(".cal-event", { hasText: "Pairing" }).waitFor();
      await drawer.locator(".cal-grid__scroll").evaluate((el) => (el.scrollTop = 8 * 48));
      await drawer.getByRole("button", { name: "Design review" }).click();
      await page.getByRole("dialog", { name: "Design review" }).waitFor();
      await page.screenshot({ path: join(SCREENS, `calendar-day-${label}.png`) });
      await page.keyboard.press("Escape");
      await drawer.getByRole("button", { name: "New", exact: true }).click();
      await editor(page).getByLabel("Event title").fill("Draft");
      await page.screenshot({ path: join(SCREENS, `calendar-new-${label}.png`) });
    });

    const FIXTURES = new URL("../../src/data/calendar/fixtures/", import.meta.url);

    /** Drops a file on the drawer as the desktop's file manager would. */
    async function dropFile(drawer: Locator, name: string, text: string) {
      const transfer = await drawer.page().evaluateHandle(
        ([name, text]) => {
          const data = new DataTransfer();
          data.items.add(new File([text], name, { type: "" }));
          return data;
        },
        [name, text] as const,
      );
      await drawer.dispatchEvent("dragover", { dataTransfer: transfer });
      await drawer.dispatchEvent("drop", { dataTransfer: transfer });
    }

    async function downloaded(page: Page, click: () => Promise<void>) {
      const [download] = await Promise.all([page.waitForEvent("download"), click()]);
      const path = await download.path();
      return { name: download.suggestedFilename(), text: readFileSync(path, "utf8") };
    }

    it("imports a calendar file from the picker and a dropped one, and exports them back", async () => {
      const { page, email } = await signIn();
      const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
      const drawer = await openCalendar(page);
      const recurring = readFileSync(new URL("recurring.ics", FIXTURES), "utf8");
      const expected = importCalendar(recurring, zone);

      await drawer.getByRole("button", { name: "Calendars" }).click();
      await page.screenshot({ path: join(SCREENS, "calendar-files-popup.png") });
      const [chooser] = await Promise.all([
        page.waitForEvent("filechooser"),
        page
          .getByRole("dialog", { name: "Calendars" })
          .getByRole("button", { name: "Import…" })
          .click(),
      ]);
      await chooser.setFiles(new URL("recurring.ics", FIXTURES).pathname);
      const summary = page.getByRole("dialog", { name: "Import" });
      await summary.getByRole("button", { name: "Done" }).waitFor();
      await expect(summary.getByRole("status").textContent()).resolves.toBe(
        `Added ${expected.events.length} events.`,
      );
      const leftOut = await summary.locator(".cal-files__skipped li").allTextContents();
      expect(leftOut).toEqual(expected.skipped.map((s) => `${s.title} — ${s.reason}`));
      await page.screenshot({ path: join(SCREENS, "calendar-files-summary.png") });
      await summary.getByRole("button", { name: "Done" }).click();

      // Not a calendar, though named like one: nothing is added.
      await dropFile(drawer, "notes.ics", "Lunch with Sam on Friday");
      const refused = page.getByRole("dialog", { name: "Import" });
      await expect(refused.getByRole("alert").textContent()).resolves.toBe(
        "notes.ics is not a calendar file. Nothing was added.",
      );
      await refused.getByRole("button", { name: "OK" }).click();
      const allDay = readFileSync(new URL("all-day.ics", FIXTURES), "utf8");
      await dropFile(drawer, "holidays.ics", allDay);
      await summary.getByRole("button", { name: "Done" }).waitFor();
      await expect(summary.getByRole("status").textContent()).resolves.toBe("Added 1 event.");
      await summary.getByRole("button", { name: "Done" }).click();

      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const saved = await testClient(app.apiBase, { session }).listCalendarEvents();
      const wanted = [...expected.events, ...importCalendar(allDay, zone).events];
      expect(saved).toHaveLength(wanted.length);

      // The whole calendar out, and back as the same events.
      await drawer.getByRole("button", { name: "Calendars" }).click();
      const whole = await downloaded(page, () =>
        page
          .getByRole("dialog", { name: "Calendars" })
          .getByRole("button", { name: "Export" })
          .click(),
      );
      expect(whole.name).toBe("calendar.ics");
      const back = importCalendar(whole.text, zone);
      expect(back.skipped).toEqual([]);
      const byTitle = (a: { title: string }, b: { title: string }) =>
        a.title.localeCompare(b.title);
      expect(back.events.sort(byTitle)).toEqual(wanted.sort(byTitle));

      // One event out from its details.
      const dentist = {
        title: "Dentist",
        date: today(),
        start: "09:00",
        end: "09:30",
        all_day: false,
        rrule: "weekly" as const,
        alerts: [10],
        tz: zone,
        notes: "Bring the forms",
      };
      await testClient(app.apiBase, { session, originId: crypto.randomUUID() }).createCalendarItem(
        dentist,
      );
      await page.keyboard.press("Escape");
      const dialog = await details(
        page,
        "Dentist",
        drawer.locator(`.cal-cell[data-day="${today()}"]`),
      );
      const one = await downloaded(page, () =>
        dialog.getByRole("button", { name: "Export" }).click(),
      );
      expect(one.name).toBe("dentist.ics");
      expect(importCalendar(one.text, zone)).toEqual({ events: [dentist], skipped: [] });
    });

    it("a reminder shows as a toast in a plain browser, comes back when snoozed and opens its event", async () => {
      const { page, email } = await signIn({ clock: true });
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const client = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
      // Three minutes on, or just after midnight when that would run into the next day.
      let start = new Date(Math.ceil((Date.now() + 3 * 60_000) / 60_000) * 60_000);
      if (start.getHours() === 23 && start.getMinutes() >= 50) {
        start = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1, 0, 5);
      }
      const end = new Date(start.getTime() + 10 * 60_000);
      const clock = (at: Date) =>
        `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
      await client.createCalendarItem({
        title: "Call the plumber",
        date: dateString(start),
        start: clock(start),
        end: clock(end),
        all_day: false,
        rrule: "none",
        alerts: [0],
        tz: Intl.DateTimeFormat().resolvedOptions().timeZone,
        notes: "",
      });
      // The page hears of the new event and plans its reminder; none is due yet.
      await page.reload();
      await page.locator(".workspace").waitFor();
      const toast = page.locator(".reminder-toast");
      await expect(toast.count()).resolves.toBe(0);

      await page.clock.fastForward(start.getTime() - Date.now() + 5_000);
      await toast.waitFor();
      await expect(toast.locator(".reminder-toast__title").textContent()).resolves.toBe(
        "Call the plumber",
      );
      await expect(toast.locator(".reminder-toast__detail").textContent()).resolves.toMatch(
        /^Starting now · \d{1,2}:\d{2} (AM|PM)$/,
      );
      await page.screenshot({ path: join(SCREENS, "reminder-toast.png") });

      // Snoozed for 5 minutes: gone, kept across a reload, and back when it falls due.
      await toast.getByRole("combobox", { name: "Snooze" }).selectOption("5");
      await toast.waitFor({ state: "detached" });
      await page.reload();
      await page.locator(".workspace").waitFor();
      await page.clock.fastForward(5 * 60_000 + 5_000);
      await toast.waitFor();
      await expect(toast.locator(".reminder-toast__detail").textContent()).resolves.toMatch(
        /^Started 5 min ago/,
      );

      await toast.getByRole("button", { name: "Open" }).click();
      await toast.waitFor({ state: "detached" });
      await page.getByRole("dialog", { name: "Call the plumber" }).waitFor();
    });
  },
);
