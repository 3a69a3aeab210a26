// The calendar drawer in headless Chromium over 2,000 events and 1,000 dated tasks in the
// visible month: opening it on the month view, and stepping weeks in the week view.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { launchChromium, serveBundle } from "../../ui/tests/browser/harness.ts";
import { spread } from "../figures.ts";

const EVENTS = Number(process.env.CALENDAR_BENCH_EVENTS ?? 2000);
const TASKS = Number(process.env.CALENDAR_BENCH_TASKS ?? 1000);
/** Each opening in a fresh page: nothing is warm but the browser. */
const OPENINGS = Number(process.env.CALENDAR_BENCH_OPENINGS ?? 9);
const WEEK_STEPS = Number(process.env.CALENDAR_BENCH_WEEK_STEPS ?? 20);

interface BenchWindow {
  openCalendar(): Promise<number>;
  showWeek(): Promise<void>;
  nextWeek(direction: 1 | -1): Promise<number>;
  weeks(): { before: number; total: number };
  shown(): { lines: number; events: number };
}

export async function main(results: string, pageDir: string): Promise<void> {
  const served = await serveBundle(pageDir);
  const browser = await launchChromium().catch(async (error: unknown) => {
    await served.close();
    throw error;
  });
  try {
    const url = `${served.origin}/index.html?events=${EVENTS}&tasks=${TASKS}`;
    const openings: number[] = [];
    let shown = { lines: 0, events: 0 };
    for (let i = 0; i < OPENINGS; i++) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      page.on("pageerror", (error) => console.error("page error:", error));
      await page.goto(url);
      await page.waitForSelector(".cal-corner");
      openings.push(await page.evaluate(() => (window as unknown as BenchWindow).openCalendar()));
      shown = await page.evaluate(() => (window as unknown as BenchWindow).shown());
      await page.close();
    }

    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on("pageerror", (error) => console.error("page error:", error));
    await page.goto(url);
    await page.waitForSelector(".cal-corner");
    await page.evaluate(() => (window as unknown as BenchWindow).openCalendar());
    await page.evaluate(() => (window as unknown as BenchWindow).showWeek());
    const weeks = await page.evaluate(() => (window as unknown as BenchWindow).weeks());
    const step = (direction: 1 | -1) =>
      page.evaluate((d) => (window as unknown as BenchWindow).nextWeek(d), direction);
    // From the month's first week, forward to its last and back, so each step lands on a week
    // full of events.
    for (let i = 0; i < weeks.before; i++) await step(-1);
    const steps: number[] = [];
    let at = 0;
    let direction: 1 | -1 = 1;
    while (steps.length < WEEK_STEPS) {
      if (at + direction < 0 || at + direction >= weeks.total) direction = direction === 1 ? -1 : 1;
      steps.push(await step(direction));
      at += direction;
    }
    const weekShown = await page.evaluate(() => (window as unknown as BenchWindow).shown());
    await page.close();

    const figures = {
      page: `headless Chromium, 1280 × 800, ${EVENTS} events and ${TASKS} dated tasks in the month on show`,
      open_month: {
        measured: "click on the corner button to the first frame painted with the month's items",
        openings: openings.length,
        ...spread(openings),
        item_lines_drawn: shown.lines,
      },
      switch_week: {
        measured:
          "click on Next or Previous in the week view to the first frame painted with the new week",
        steps: steps.length,
        ...spread(steps),
        timed_events_drawn: weekShown.events,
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
