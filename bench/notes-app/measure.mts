// Typing into a 100-page note in the real app, keystroke to painted frame: real key events from
// WebDriver through the toolkit and the web view, timed in the page from each keydown to the
// first frame painted after it, as bench/notes times them in Chromium.
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { Workspace } from "../../tests/e2e/workspace/workspace-page.ts";
import { round, spread } from "../figures.ts";
import { longNote } from "../notes/long-note.ts";
import { keepResults, RESULTS_DIR } from "../keep-results.ts";
import { COMPOSITING, poster, withApp, type Post } from "../real-app.mts";

const PAGES = Number(process.env.NOTES_BENCH_PAGES ?? 100);
const WARM_UP = 30;
const KEYSTROKES = Number(process.env.NOTES_BENCH_KEYSTROKES ?? 300);
const PERSON = { email: "typist@example.com", name: "Bench Typist" };
const TITLE = "Long note";

async function seed(post: Post): Promise<void> {
  const space = randomUUID();
  await post("/spaces", { id: space, name: "Writing", at: new Date().toISOString() });
  await post("/notes", {
    id: randomUUID(),
    space_id: space,
    title: TITLE,
    content: longNote(PAGES),
    page_count: PAGES,
  });
}

// In the page: the caret in the middle of the note, and each keydown timed to the first frame
// painted after it.
const PREPARE = `
  const root = document.querySelector(".ProseMirror");
  const paragraph = root.querySelectorAll("p")[args[0]];
  root.editor.view.focus();
  const range = document.createRange();
  range.setStart(paragraph.firstChild, 10);
  range.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  window.typingDelays = [];
  root.addEventListener("keydown", (event) => {
    const started = event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => window.typingDelays.push(performance.now() - started), 0));
  }, { capture: true });`;

const PAINTED = `await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));`;

await withApp(async (app, device) => {
  await seed(await poster(PERSON.email));
  await device.signIn(app, PERSON);
  const page = new Workspace(app);
  // The guide greets an account without Spaces only.
  if (await app.session.exists(".guide")) await page.finishGuide();
  await page.openSpace("Writing");
  await page.openNotes();
  await page.openNoteCard(TITLE);
  await app.session.run(PREPARE, PAGES * 5);

  const text = "pack my box with five dozen liquor jugs ";
  const type = async (count: number) => {
    for (let i = 0; i < count; i++) {
      const key = text[i % text.length]!;
      await app.session.perform([
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
          ],
        },
      ]);
      await app.session.run(PAINTED);
    }
  };
  await type(WARM_UP);
  await app.session.run(`window.typingDelays.length = 0;`);
  await type(KEYSTROKES);
  const delays = await app.session.run<number[]>(`return window.typingDelays;`);
  const typed = await app.session.run<boolean>(
    `return document.querySelector(".ProseMirror").innerText.includes("pack my box");`,
  );
  if (!typed) throw new Error("the keys did not reach the note");

  const inApp = { keystrokes: delays.length, ...spread(delays) };
  const chromiumFile = path.join(RESULTS_DIR, "notes.json");
  const typing = existsSync(chromiumFile)
    ? JSON.parse(readFileSync(chromiumFile, "utf8")).typing
    : null;
  // Compared only on the same note: the figure grows with the note's length.
  const chromium = typing?.page.includes(`, ${PAGES} pages`) ? typing.note_editor : null;
  const results = {
    page: `the real app, ${PAGES} pages of text, caret in the middle`,
    measured: "keydown event to the first frame painted after it, one key at a time",
    compositing: COMPOSITING,
    real_app: inApp,
    chromium: chromium ?? `run bench/notes with ${PAGES} pages for the Chromium figure`,
    ...(chromium ? { median_ratio_to_chromium: round(inApp.median_ms / chromium.median_ms) } : {}),
  };
  keepResults("notes-app", results);
});
