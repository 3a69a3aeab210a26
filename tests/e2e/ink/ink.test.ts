// Ink in the real desktop app against the real service: a stroke written with the pen shows on
// the note's sheet and on its miniature in the Notes tab, survives a relaunch and goes into the
// account's ink backup; another device (tools/ink-device) adds strokes of its own to the same
// note through the backup; a second installation of the app restores both and draws them.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { repoRoot, run, waitFor } from "../harness/processes.ts";
import { accountToken, anonKey, SERVICE } from "../harness/service.ts";
import { startDesktopSession } from "../harness/session.ts";
import { Workspace } from "../workspace/workspace-page.ts";
import { NoteInk, type SheetPoint } from "./note-ink-page.ts";

const PERSON = { email: "ink@example.com", name: "Ink Writer" };
const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");
const INK_DEVICE = path.join(repoRoot, "tools", "ink-device", "ink-device");

/** The pen's path in the app: a straight line, so the smoothed stroke keeps to it. */
const WRITTEN: SheetPoint[] = [200, 250, 300, 350, 400, 450, 500, 550, 600].map((x) => [x, 500]);
const ON_WRITTEN: SheetPoint[] = [
  [300, 500],
  [400, 500],
  [500, 500],
];
/** Where nobody writes: stays blank. */
const BLANK: SheetPoint = [700, 900];

/** Points of the strokes tools/ink-device writes (stroke i, point j), as it draws them. */
function devicePoint(i: number, j: number): SheetPoint {
  return [120 + ((j * 4) % 560), 120 + ((i * 24) % 800) + 6 * Math.sin(j / 3)];
}
const DEVICE_STROKES = 3;
const ON_DEVICE: SheetPoint[] = [0, 1, 2].flatMap((i) => [0, 24, 49].map((j) => devicePoint(i, j)));

/** What the service's ink backup holds for the account: origin → highest sequence number. */
async function backupHave(): Promise<Record<string, number>> {
  const answer = await fetch(`${SERVICE}/ink-backup`, {
    headers: { Authorization: `Bearer ${await accountToken(PERSON.email)}` },
  });
  if (!answer.ok) throw new Error(`the ink backup answered ${answer.status}`);
  return ((await answer.json()) as { have: Record<string, number> }).have;
}

describe("ink", () => {
  const started = serviceAndDesktop();

  it("written in the app survives a relaunch; with another device's, reaches a second installation", async () => {
    const secondSession = await startDesktopSession({ keyring: true });
    const first = new Device(started.desktop);
    const second = new Device(secondSession);
    let a: Desktop | null = null;
    let b: Desktop | null = null;
    try {
      a = await first.launch();
      await first.signIn(a, PERSON);
      const page = new Workspace(a);
      await page.finishGuide();
      await page.newSpace("Sketches");
      let ink = new NoteInk(a);
      const noteId = await ink.newNote();
      await ink.chooseTool("Pen");
      await ink.draw(WRITTEN);
      await ink.waitForInk("the stroke written with the pen", ON_WRITTEN, [BLANK]);
      // The note's card in the Notes tab shows it on the miniature of its first page.
      await a.click(".tab[data-tab=notes]");
      await ink.waitForMiniature("the stroke on the note's miniature", noteId, ON_WRITTEN, [BLANK]);
      // Let the stroke's save and the note's inked mark go out before quitting.
      await page.settled();
      await a.quit();
      a = null;

      a = await first.launch();
      ink = new NoteInk(a);
      await ink.openNote(noteId);
      await ink.waitForInk("the stroke after a relaunch", ON_WRITTEN, [BLANK]);
      // The backup that runs at start takes it to the service.
      const mine = await waitFor(
        "the app's ink in the backup",
        async () => {
          const have = await backupHave();
          return Object.keys(have).length === 1 ? have : null;
        },
        30_000,
      );

      const printed = await run(INK_DEVICE, [
        ...["--service", SERVICE, "--email", PERSON.email, "--anon-key", anonKey()],
        ...["--note", noteId, "--strokes", String(DEVICE_STROKES), "--points", "50"],
      ]);
      // What it wrote is its last line.
      const wrote = JSON.parse(printed.trim().split("\n").at(-1)!) as {
        origin: string;
        strokes: number;
        have: Record<string, number>;
      };
      expect(wrote.strokes).toBe(DEVICE_STROKES);
      expect(wrote.have).toEqual({ ...mine, [wrote.origin]: DEVICE_STROKES });

      b = await second.launch();
      await second.signIn(b, PERSON);
      await new Workspace(b).openSpace("Sketches");
      const inkB = new NoteInk(b);
      await inkB.openNote(noteId);
      await inkB.waitForInk(
        "both devices' strokes on the second installation",
        [...ON_WRITTEN, ...ON_DEVICE],
        [BLANK],
        30_000,
      );
      // For people to look at: the second installation's note with both devices' ink.
      mkdirSync(SCREENS, { recursive: true });
      await b.screenshot(path.join(SCREENS, "ink-second-installation.png"));
      await b.click(".tab[data-tab=notes]");
      await inkB.waitForMiniature("both devices' strokes on the miniature", noteId, [
        ...ON_WRITTEN,
        ...ON_DEVICE,
      ]);
      await b.screenshot(path.join(SCREENS, "ink-miniature.png"));
    } finally {
      await a?.stop();
      await b?.stop();
      await secondSession.stop();
    }
  }, 240_000);
});
