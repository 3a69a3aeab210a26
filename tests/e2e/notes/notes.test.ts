// Notes in the real desktop app against the real service: a note written in a folder over
// several pages is found by a word of its text after a restart with the service away, and shows
// the same pages.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import type { Desktop } from "../harness/desktop.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { waitFor } from "../harness/processes.ts";
import { same, Workspace } from "../workspace/workspace-page.ts";

const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");

/** Lines of one paragraph each: enough of them fill a page. */
function lines(from: number, to: number, word: string): string {
  const out: string[] = [];
  for (let i = from; i <= to; i++) out.push(`Line ${i} of the ${word} survey notes.`);
  return out.join("\n");
}

describe("notes", () => {
  const started = serviceAndDesktop();

  it("a note of several pages in a folder is found offline after a restart, its pages the same", async () => {
    const device = new Device(started.desktop);
    let app: Desktop | null = await device.launch();
    try {
      await device.signIn(app, { email: "mary@example.com", name: "Mary Somerville" });
      let page = new Workspace(app);
      await page.finishGuide();
      await page.newSpace("Fieldwork");
      await page.openNotes();
      await page.newFolder("Coast");
      await page.openFolder("Coast");
      await page.newNote("Tide pools");
      // About 25 one-line paragraphs fill a page: three pages and the start of a fourth.
      await page.typeInNote(lines(1, 40, "limpet"));
      await page.typeInNote("\n" + lines(41, 80, "barnacle"));
      await waitFor("the pages of the text", async () => (await page.noteShown()).pages >= 4);
      await page.noteSaved();
      const written = await page.noteShown();
      expect(written.text).toContain("Line 80 of the barnacle survey notes.");
      // Left at the top level, where only the folder shows: the note is reached by searching.
      await page.openNotes();
      await page.openTopLevel();

      await app.quit();
      app = null;
      await started.service.stop();
      try {
        app = await device.launch();
        page = new Workspace(app);
        await page.openSpace("Fieldwork");
        await page.openNotes();
        await waitFor("the folder", async () =>
          same(await page.notesShown(), { notes: [], folders: ["Coast"] }),
        );
        // The search answers from the device's copy: every folder, by a word of the text.
        await page.searchNotes("barnacle");
        await waitFor("the note found", async () =>
          same(await page.notesShown(), { notes: ["Tide pools"], folders: [] }),
        );
        // Its card shows its first page, drawn from the note as the tab holds it.
        const session = app.session;
        await waitFor("the found note's miniature", async () =>
          (
            await session.run<string>(
              `return document.querySelector(".notes-note__sheet")?.textContent ?? "";`,
            )
          ).startsWith("Line 1 of the limpet survey notes."),
        );
        mkdirSync(SCREENS, { recursive: true });
        await app.screenshot(path.join(SCREENS, "notes-search-offline.png"));
        await page.openNoteCard("Tide pools");
        await waitFor("the same pages", async () => {
          const shown = await page.noteShown();
          return shown.pages === written.pages && shown.text === written.text;
        });
      } finally {
        await started.service.start();
      }
    } finally {
      await app?.stop();
    }
  }, 240_000);
});
