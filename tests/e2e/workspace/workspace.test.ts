// The workspace in the real desktop app against the real service: a user organises Spaces and
// tasks, quits, and finds everything as left when the app starts again.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { startDesktopSession } from "../harness/session.ts";
import { same, Workspace } from "./workspace-page.ts";

const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");

describe("the workspace", () => {
  const started = serviceAndDesktop();

  it("keeps Spaces, tasks, order, a split and a rename across a restart", async () => {
    const device = new Device(started.desktop);
    let app: Desktop | null = await device.launch();
    try {
      await device.signIn(app, { email: "grace@example.com", name: "Grace Hopper" });
      let page = new Workspace(app);
      expect(await page.text(".guide__welcome h1")).toBe("Welcome to Trovek!");
      await page.finishGuide();
      expect(await page.text(".workspace-empty h2")).toBe("No Spaces yet");

      await page.newSpace("Thesis");
      for (const name of ["Read the papers", "Write the outline", "Book the lab"]) {
        await page.addTask(name);
      }
      await page.tick("Write the outline");
      await waitFor("the ticked task to be done", async () =>
        (await page.sectionNames("done")).includes("Write the outline"),
      );

      await page.newSpace("Course notes");
      expect(await page.spaceNames()).toEqual(["Thesis", "Course notes"]);
      await page.dragCard("Course notes", "Thesis");
      await waitFor("the new order", async () =>
        same(await page.spaceNames(), ["Course notes", "Thesis"]),
      );

      await page.openSpace("Thesis");
      await page.dragTabToEdge("notes", "right");
      await waitFor("the split", async () =>
        same(await page.tabBars(), [["todo", "shortcuts"], ["notes"]]),
      );

      // For people to look at: the real window with a split layout.
      mkdirSync(SCREENS, { recursive: true });
      await app.screenshot(path.join(SCREENS, "workspace-split.png"));

      await page.renameSpace("Thesis", "Dissertation");
      await waitFor("the new name", async () =>
        same(await page.spaceNames(), ["Course notes", "Dissertation"]),
      );
      // Give the delayed layout save its time before quitting.
      await page.settled();

      await app.quit();
      app = null;

      app = await device.launch();
      page = new Workspace(app);
      await waitFor("the Spaces after a restart", async () =>
        same(await page.spaceNames(), ["Course notes", "Dissertation"]),
      );
      await page.openSpace("Dissertation");
      await waitFor("the split after a restart", async () =>
        same(await page.tabBars(), [["todo", "shortcuts"], ["notes"]]),
      );
      expect((await page.sectionNames("todo")).sort()).toEqual(["Book the lab", "Read the papers"]);
      expect(await page.sectionNames("done")).toEqual(["Write the outline"]);

      // Started again with the service away: the device's copy still has the Spaces and tasks.
      await app.quit();
      app = null;
      await started.service.stop();
      try {
        app = await device.launch();
        page = new Workspace(app);
        await waitFor("the Spaces without the service", async () =>
          same(await page.spaceNames(), ["Course notes", "Dissertation"]),
        );
        await page.openSpace("Dissertation");
        await waitFor("the tasks without the service", async () =>
          same(await page.sectionNames("done"), ["Write the outline"]),
        );
      } finally {
        await started.service.start();
      }
    } finally {
      await app?.stop();
    }
  }, 150_000);

  it("a task ticked on one device shows on the other, offline ticks arrive once back", async () => {
    const person = { email: "ada@example.com", name: "Ada Lovelace" };
    const sessions = await Promise.all([
      startDesktopSession({ keyring: true }),
      startDesktopSession({ keyring: true }),
    ]);
    const [first, second] = sessions.map((session) => new Device(session)) as [Device, Device];
    let a: Desktop | null = null;
    let b: Desktop | null = null;
    try {
      a = await first.launch();
      await first.signIn(a, person);
      const pageA = new Workspace(a);
      await pageA.newSpace("Shared");
      for (const name of ["One", "Two", "Three"]) await pageA.addTask(name);

      b = await second.launch();
      await second.signIn(b, person);
      const pageB = new Workspace(b);
      await pageB.openSpace("Shared");
      await waitFor("the tasks on the second device", async () =>
        same((await pageB.sectionNames("todo")).sort(), ["One", "Three", "Two"]),
      );

      // Through the live socket: no reload, no restart.
      await pageA.tick("One");
      await waitFor("the tick on the second device", async () =>
        same(await pageB.sectionNames("done"), ["One"]),
      );

      await started.service.stop();
      await pageA.tick("Two");
      await pageA.tick("Three");
      // Shown at once where they were made, while the service is away.
      await waitFor("the offline ticks on the first device", async () =>
        same((await pageA.sectionNames("done")).sort(), ["One", "Three", "Two"]),
      );
      await started.service.start();
      await waitFor(
        "the offline ticks on the second device",
        async () => same((await pageB.sectionNames("done")).sort(), ["One", "Three", "Two"]),
        60_000,
      );
      expect(await pageB.sectionNames("todo")).toEqual([]);
    } finally {
      await a?.stop();
      await b?.stop();
      await Promise.all(sessions.map((session) => session.stop()));
    }
  }, 120_000);
});
