// Typing into a 100-page note: keystroke to painted frame in the note editor (pagination, lists,
// find and the other behaviours) against a bare TipTap editor holding the same text. Opening the
// Notes tab on one folder of 2,000 notes, in grid and list, against bare rows of their titles.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { launchChromium, serveBundle } from "../../ui/tests/browser/harness.ts";
import { percentile, round } from "../figures.ts";

type Browser = Awaited<ReturnType<typeof launchChromium>>;

const KEYSTROKES = Number(process.env.NOTES_BENCH_KEYSTROKES ?? 300);
const PAGES = Number(process.env.NOTES_BENCH_PAGES ?? 100);
const PANEL_NOTES = Number(process.env.NOTES_BENCH_PANEL_NOTES ?? 2000);
/** Each opening in a fresh page: nothing is warm but the browser. */
const PANEL_OPENINGS = Number(process.env.NOTES_BENCH_PANEL_OPENINGS ?? 9);

interface BenchWindow {
  benchReady?: boolean;
  takeDelays(): number[];
  pagesDrawn(): number;
}

async function typing(browser: Browser, origin: string, editor: "note" | "bare") {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error));
  await page.goto(`${origin}/index.html?editor=${editor}&pages=${PAGES}`);
  await page.waitForFunction(() => (window as unknown as BenchWindow).benchReady === true, null, {
    timeout: 120_000,
  });
  // The caret in the middle of the note.
  await page.locator(".ProseMirror").evaluate((root, middle) => {
    const paragraph = root.querySelectorAll("p")[middle]!;
    const range = document.createRange();
    range.setStart(paragraph.firstChild!, 10);
    range.collapse(true);
    (root as HTMLElement).focus();
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
  }, PAGES * 5);
  const text = "pack my box with five dozen liquor jugs ";
  const type = async (count: number) => {
    for (let i = 0; i < count; i++) {
      await page.keyboard.type(text[i % text.length]!);
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))),
      );
    }
  };
  await type(30);
  await page.evaluate(() => (window as unknown as BenchWindow).takeDelays());
  await type(KEYSTROKES);
  const delays = await page.evaluate(() => (window as unknown as BenchWindow).takeDelays());
  const pages = await page.evaluate(() => (window as unknown as BenchWindow).pagesDrawn());
  await page.close();
  const sorted = [...delays].sort((a, b) => a - b);
  return {
    keystrokes: sorted.length,
    median_ms: round(percentile(sorted, 0.5)),
    p95_ms: round(percentile(sorted, 0.95)),
    mean_ms: round(sorted.reduce((sum, v) => sum + v, 0) / sorted.length),
    max_ms: round(sorted.at(-1) ?? Number.NaN),
    ...(editor === "note" ? { pages_drawn: pages } : {}),
  };
}

interface PanelWindow {
  openPanel(): Promise<number>;
  cardsShown(): number;
}

async function openingPanel(browser: Browser, origin: string, view: "grid" | "list" | "bare") {
  const times: number[] = [];
  let cards = 0;
  for (let i = 0; i < PANEL_OPENINGS; i++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.on("pageerror", (error) => console.error("page error:", error));
    await page.goto(`${origin}/panel.html?view=${view}&notes=${PANEL_NOTES}`);
    times.push(await page.evaluate(() => (window as unknown as PanelWindow).openPanel()));
    cards = await page.evaluate(() => (window as unknown as PanelWindow).cardsShown());
    await page.close();
  }
  const sorted = times.sort((a, b) => a - b);
  return {
    openings: sorted.length,
    median_ms: round(percentile(sorted, 0.5)),
    max_ms: round(sorted.at(-1) ?? Number.NaN),
    ...(view === "bare" ? {} : { cards_in_the_page: cards }),
  };
}

export async function main(results: string, pageDir: string): Promise<void> {
  const served = await serveBundle(pageDir);
  const browser = await launchChromium().catch(async (error: unknown) => {
    await served.close();
    throw error;
  });
  try {
    const bare = await typing(browser, served.origin, "bare");
    const note = await typing(browser, served.origin, "note");
    const grid = await openingPanel(browser, served.origin, "grid");
    const list = await openingPanel(browser, served.origin, "list");
    const bareRows = await openingPanel(browser, served.origin, "bare");
    const figures = {
      typing: {
        page: `headless Chromium, ${PAGES} pages of text, caret in the middle`,
        measured: "keydown event to the first frame painted after it, one key at a time",
        note_editor: note,
        bare_tiptap: bare,
        median_ratio: round(note.median_ms / bare.median_ms),
        p95_ratio: round(note.p95_ms / bare.p95_ms),
      },
      notes_tab: {
        page: `headless Chromium, 1200 × 900, one folder of ${PANEL_NOTES} notes`,
        measured: "rendering the tab to the first frame painted with the notes in it",
        grid,
        list,
        bare_rows: bareRows,
        grid_median_ratio: round(grid.median_ms / bareRows.median_ms),
        list_median_ratio: round(list.median_ms / bareRows.median_ms),
      },
    };
    console.log(JSON.stringify(figures, null, 2));
    mkdirSync(dirname(results), { recursive: true });
    writeFileSync(results, `${JSON.stringify(figures, null, 2)}\n`);
  } finally {
    await browser.close();
    await served.close();
  }
}
