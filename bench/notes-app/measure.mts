// Typing into a 100-page note in the real app, keystroke to painted frame: real key events from
// WebDriver through the toolkit and the web view, timed in the page from each keydown to the
// first frame painted after it, as bench/notes times them in Chromium.
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { signIn as signInByCode } from "../../ui/tests/support/reference-service.ts";
import { Device } from "../../tests/e2e/harness/account.ts";
import { buildDir } from "../../tests/e2e/harness/processes.ts";
import { SERVICE, startService } from "../../tests/e2e/harness/service.ts";
import { startDesktopSession } from "../../tests/e2e/harness/session.ts";
import { Workspace } from "../../tests/e2e/workspace/workspace-page.ts";
import { round, spread } from "../figures.ts";
import { longNote } from "../notes/long-note.ts";
import { keepResults, RESULTS_DIR } from "../keep-results.ts";

const PAGES = Number(process.env.NOTES_BENCH_PAGES ?? 100);
const WARM_UP = 30;
const KEYSTROKES = Number(process.env.NOTES_BENCH_KEYSTROKES ?? 300);
const PERSON = { email: "typist@example.com", name: "Bench Typist" };
const TITLE = "Long note";

async function seed(token: string): Promise<void> {
  const post = async (url: string, body: unknown) => {
    const answer = await fetch(`${SERVICE}${url}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`POST ${url} answered ${answer.status}`);
  };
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

async function main() {
  const service = await startService();
  const desktop = await startDesktopSession({ keyring: true });
  const device = new Device(desktop);
  const app = await device.launch();
  try {
    const anonKey = readFileSync(path.join(buildDir, "anon-key"), "utf8").trim();
    const session = await signInByCode({ url: SERVICE, anonKey }, PERSON.email);
    await seed((await session.accessToken())!);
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
      compositing: process.env.TROVEK_HARDWARE_ACCELERATION || "as the machine chooses",
      real_app: inApp,
      chromium: chromium ?? `run bench/notes with ${PAGES} pages for the Chromium figure`,
      ...(chromium
        ? { median_ratio_to_chromium: round(inApp.median_ms / chromium.median_ms) }
        : {}),
    };
    keepResults("notes-app", results);
  } finally {
    await app.stop();
    await desktop.stop();
    await service.stop();
  }
}

await main();
