// The ink layer against a bare canvas in headless Chromium: a page of 100,000 points fitted and
// drawn per frame while scrolling, and a lasso over 5,000 strokes.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { launchChromium, serveBundle } from "../../ui/tests/browser/harness.ts";
import { round, spread } from "../figures.ts";

const STEP = Number(process.env.INK_BENCH_STEP ?? 8);
const ROUNDS = Number(process.env.INK_BENCH_ROUNDS ?? 9);

const summary = (values: number[]) => ({ frames: values.length, ...spread(values) });

interface Run {
  fit_ms: number;
  layer: { first_ms: number; frames_ms: number[] };
  bare: { first_ms: number; frames_ms: number[] };
  lasso: { selected: number; select_ms: number[]; frame_ms: number[]; bare_ms: number[] };
}

export async function main(results: string, pageDir: string): Promise<void> {
  const served = await serveBundle(pageDir);
  const browser = await launchChromium().catch(async (error: unknown) => {
    await served.close();
    throw error;
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1700, height: 800 } });
    page.on("pageerror", (error) => console.error("page error:", error));
    await page.goto(served.origin);
    await page.waitForFunction(() => "inkBench" in window);
    const run = (await page.evaluate(
      ([step, rounds]) =>
        (
          window as unknown as { inkBench: { run(s: number, r: number): Promise<unknown> } }
        ).inkBench.run(step!, rounds!),
      [STEP, ROUNDS],
    )) as Run;
    const figures = {
      browser: "headless Chromium, software raster, device pixel ratio 1",
      scrolling: {
        page: "one note page, 500 strokes of 200 points (100,000 points), zoom 2, 700 px view",
        step_px: STEP,
        fit_all_ms: round(run.fit_ms),
        ink_layer: { first_frame_ms: round(run.layer.first_ms), ...summary(run.layer.frames_ms) },
        bare_canvas: { first_frame_ms: round(run.bare.first_ms), ...summary(run.bare.frames_ms) },
      },
      lasso: {
        page: "5,000 strokes of 20 points, a 240-point lasso around half the page",
        selected: run.lasso.selected,
        hit_test: summary(run.lasso.select_ms),
        redraw_frame: summary(run.lasso.frame_ms),
        bare_canvas_draw: summary(run.lasso.bare_ms),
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
