// The calendar in the real desktop app against the real service: an event made while the
// service is away is kept across a restart and reaches a second installation once the service
// is back; a calendar file saved from the app lands in the user's downloads.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { startDesktopSession } from "../harness/session.ts";

const TITLE = "Dentist, booked offline";
const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");

/** Whether the device's local copy holds the account's calendar (its first pass is done). */
function calendarKept(app: Desktop): boolean {
  const files = existsSync(app.dataDir) ? readdirSync(app.dataDir) : [];
  return files
    .filter((name) => name.endsWith(".db"))
    .some((name) => {
      try {
        const out = execFileSync("sqlite3", [
          "-readonly",
          path.join(app.dataDir, name),
          "SELECT value FROM meta WHERE key = 'calendar_filled'",
        ]);
        return String(out).trim() === "1";
      } catch {
        return false;
      }
    });
}

async function openCalendar(app: Desktop) {
  await app.click(".cal-corner");
  await waitFor("the calendar to load", () =>
    app.session.exists(".cal-drawer .cal-body:not(.is-loading)"),
  );
}

/** Whether the selected day's list in the drawer shows an item titled `title`. */
function shows(app: Desktop, title: string): Promise<boolean> {
  return app.session.run<boolean>(
    `return [...document.querySelectorAll(".cal-drawer .cal-day-item__title")]
       .some((el) => el.textContent.trim() === args[0]);`,
    title,
  );
}

describe("the calendar", () => {
  const started = serviceAndDesktop();

  it("keeps an event made offline across a restart and shows it on a second installation", async () => {
    const person = { email: "calendar@example.com", name: "Grace Hopper" };
    const device = new Device(started.desktop);
    const otherSession = await startDesktopSession({ keyring: true });
    const other = new Device(otherSession);
    let app: Desktop | null = await device.launch();
    let second: Desktop | null = null;
    try {
      await device.signIn(app, person);
      await openCalendar(app);
      await waitFor("the calendar in the local copy", async () => calendarKept(app as Desktop));

      await started.service.stop();
      try {
        // "New", a text or an icon button by the drawer's width.
        await app.click(".cal-head > button:last-child");
        const field = '.cal-editor input[aria-label="Event title"]';
        await waitFor("the editor", () => app!.session.exists(field));
        const title = await app.session.find(field);
        await app.session.type(title, TITLE);
        await app.session.run(
          `[...document.querySelectorAll(".cal-editor button")].find((b) => b.textContent === "Save").setAttribute("data-e2e", "save");`,
        );
        await app.click('[data-e2e="save"]');
        await waitFor(
          "the editor to close",
          async () => !(await app!.session.exists(".cal-editor")),
        );
        await waitFor("the new event in the drawer", () => shows(app!, TITLE));

        // Started again with the service still away: the event is in the device's copy.
        await app.quit();
        app = null;
        app = await device.launch();
        await openCalendar(app);
        await waitFor("the event after a restart", () => shows(app!, TITLE));
      } finally {
        await started.service.start();
      }

      second = await other.launch();
      await other.signIn(second, person);
      await openCalendar(second);
      await waitFor("the event on the second installation", () => shows(second!, TITLE), 60_000);

      // For people to look at: the real window with the event's details.
      mkdirSync(SCREENS, { recursive: true });
      // Saved from its details as a calendar file, into the user's downloads.
      await second.session.run(
        `[...document.querySelectorAll(".cal-drawer .cal-day-item")].find((el) => el.textContent.includes(args[0])).setAttribute("data-e2e", "item");`,
        TITLE,
      );
      await second.click('[data-e2e="item"]');
      await waitFor("the details", () => second!.session.exists(".cal-details"));
      await second.screenshot(path.join(SCREENS, "calendar-details.png"));
      await second.session.run(
        `[...document.querySelectorAll(".cal-details button")].find((b) => b.textContent === "Export").setAttribute("data-e2e", "export");`,
      );
      await second.click('[data-e2e="export"]');
      // Where the desktop keeps downloads: its Downloads folder, or home when it names none.
      const home = otherSession.env.HOME as string;
      const saved = await waitFor("the calendar file in the downloads", async () => {
        const name = "dentist-booked-offline.ics";
        const file = [path.join(home, "Downloads", name), path.join(home, name)].find(existsSync);
        return file ? readFileSync(file, "utf8") : null;
      });
      expect(saved).toContain(`SUMMARY:${TITLE.replace(",", "\\,")}`);

      // Saved again: a second file beside the first, which stays as it was.
      await second.click('[data-e2e="export"]');
      const files = await waitFor("a second calendar file", async () => {
        const dirs = [path.join(home, "Downloads"), home].filter(existsSync);
        const found = dirs.flatMap((dir) =>
          readdirSync(dir)
            .filter((name) => name.startsWith("dentist-booked-offline") && name.endsWith(".ics"))
            .map((name) => path.join(dir, name)),
        );
        return found.length === 2 ? found : null;
      });
      expect(files.map((file) => path.basename(file)).sort()).toEqual([
        "dentist-booked-offline (2).ics",
        "dentist-booked-offline.ics",
      ]);
      for (const file of files) expect(readFileSync(file, "utf8")).toContain("SUMMARY:Dentist");
    } finally {
      await app?.stop();
      await second?.stop();
      await otherSession.stop();
    }
  }, 180_000);
});
