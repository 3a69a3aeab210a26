// A tab dragged with real pointer events, in each way the app paints: its preview (drawn by the
// page, since WebKit cannot snapshot a drag image without compositing) follows the pointer, the
// release splits the pane, and the X server's screenshots of both are kept for people to see.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { Workspace } from "./workspace-page.ts";

const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");

describe.each<{ mode: string; name: string; env: Record<string, string> }>([
  {
    mode: "with compositing",
    name: "compositing",
    env: { TROVEK_HARDWARE_ACCELERATION: "always" },
  },
  {
    mode: "without compositing",
    name: "no-compositing",
    env: { TROVEK_HARDWARE_ACCELERATION: "never" },
  },
])("a tab dragged $mode", ({ name, env }) => {
  const started = serviceAndDesktop();

  it("shows its preview while held and splits the pane where it is let go", async () => {
    const device = new Device(started.desktop);
    let app: Desktop | null = null;
    try {
      app = await device.launch(env);
      await device.signIn(app, { email: `${name}@example.com`, name: "Katherine Johnson" });
      const page = new Workspace(app);
      await page.finishGuide();
      await page.newSpace("Orbits");
      mkdirSync(SCREENS, { recursive: true });

      await page.dragTabToEdge("notes", "right", async () => {
        expect(
          await app!.session.run(`return document.querySelector(".tab-drag-preview").textContent;`),
        ).toBe("Notes");
        await waitFor("the right edge to light up", () =>
          app!.session.exists(".pane__drop--right"),
        );
        await app!.screenshot(path.join(SCREENS, `tab-drag-${name}-held.png`));
      });
      await waitFor("the split", async () =>
        same(await page.tabBars(), [["todo", "shortcuts"], ["notes"]]),
      );
      expect(await app.session.exists(".tab-drag-preview")).toBe(false);
      await app.screenshot(path.join(SCREENS, `tab-drag-${name}-split.png`));
    } finally {
      await app?.stop();
    }
  }, 120_000);
});

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
