// Live update latency: a note's title changed on one headless Chromium page, timed until the
// other page, signed in to the same account, has applied the service's live event.

import { randomUUID } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { launchChromium, serveBundle } from "../../ui/tests/browser/harness.ts";
import { percentile, round } from "../figures.ts";
import { signIn, startService } from "../../ui/tests/support/reference-service.ts";
import { testClient } from "../../ui/tests/support/api-client.ts";
import type { PageSetup } from "./page.ts";

const CHANGES = Number(process.env.LIVE_BENCH_CHANGES ?? 1_000);

interface BenchWindow {
  liveBench: { start(setup: PageSetup): Promise<void>; run(count: number): Promise<number[]> };
}

export async function main(results: string, pageDir: string): Promise<void> {
  const service = await startService(process.env.TROVEK_SERVICE_BIN as string);
  const served = await serveBundle(pageDir).catch(async (error: unknown) => {
    await service.stop();
    throw error;
  });
  const browser = await launchChromium().catch(async (error: unknown) => {
    await served.close();
    await service.stop();
    throw error;
  });
  try {
    const session = await signIn(service, "live-bench@example.test");
    const token = (await session.accessToken()) as string;
    const api = testClient(service.url, { session });
    const space = randomUUID();
    const note = randomUUID();
    await api.createSpace({ id: space, name: "Bench", at: new Date().toISOString() });
    await api.createNote({ id: note, space_id: space, title: "start", content: "" });

    const context = await browser.newContext();
    const pages = [await context.newPage(), await context.newPage()];
    for (const page of pages) {
      page.on("pageerror", (error) => console.error("page error:", error));
      await page.goto(served.origin);
      await page.waitForFunction(() => "liveBench" in window);
      const setup: PageSetup = { api: service.url, token, space, note };
      await page.evaluate((s) => (window as unknown as BenchWindow).liveBench.start(s), setup);
    }
    const [changing] = pages;
    // A few rounds first, so that connections and code paths are warm.
    await changing?.evaluate(() => (window as unknown as BenchWindow).liveBench.run(20));
    const latencies = (await changing?.evaluate(
      (count) => (window as unknown as BenchWindow).liveBench.run(count),
      CHANGES,
    )) as number[];
    const sorted = [...latencies].sort((a, b) => a - b);
    const figures = {
      pages: "two headless Chromium pages of one browser, one account, service on loopback",
      measured: "note title PATCH sent on one page until the other page's note listener ran",
      changes: CHANGES,
      median_ms: round(percentile(sorted, 0.5)),
      p99_ms: round(percentile(sorted, 0.99)),
      mean_ms: round(sorted.reduce((sum, v) => sum + v, 0) / sorted.length),
      max_ms: round(sorted.at(-1) ?? Number.NaN),
    };
    console.log(JSON.stringify(figures, null, 2));
    mkdirSync(dirname(results), { recursive: true });
    writeFileSync(results, `${JSON.stringify(figures, null, 2)}\n`);
  } finally {
    await browser.close();
    await served.close();
    await service.stop();
  }
}
