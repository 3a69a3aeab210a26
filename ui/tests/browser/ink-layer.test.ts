// The ink layer on real layout in Chromium: writing with a pen's pointer events, lasso
// selection, rotating by the handle, undo and redo, in a dark and a light theme.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { InkStroke } from "../../src/data/store/ink-records.ts";
import { pixel, SCREENS, testPage } from "./harness.ts";
import { drag, frames, press, stroke } from "./ink-steps.ts";

const served = testPage("ink-layer-page");

const LINE = stroke("line", [
  [200, 300],
  [300, 300],
  [400, 300],
]);

async function openInk(
  setup: { theme?: string; strokes?: InkStroke[]; zoom?: number } = {},
): Promise<Page> {
  const page = await served.browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.addInitScript((s) => {
    (window as unknown as { inkSetup: unknown }).inkSetup = s;
  }, setup);
  await page.goto(`${served.origin}/index.html`);
  await page.waitForSelector("[data-testid=ink-layer]", { state: "attached" });
  await frames(page);
  return page;
}

/** Client coordinates of a sheet point. */
async function at(page: Page, x: number, y: number): Promise<[number, number]> {
  const box = (await page.locator("[data-testid=ink-layer]").boundingBox())!;
  return [box.x + x, box.y + y];
}

/** A pen stroke as the tablet's pointer events bring it, with pressure. */
async function penStroke(page: Page, points: [number, number][], pressure: number) {
  const client = await Promise.all(points.map((p) => at(page, ...p)));
  await page.evaluate(
    ({ client, pressure }) => {
      const layer = document.querySelector("[data-testid=ink-layer]")!;
      const send = (type: string, [x, y]: [number, number], buttons: number) =>
        layer.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            cancelable: true,
            pointerId: 7,
            pointerType: "pen",
            isPrimary: true,
            clientX: x,
            clientY: y,
            button: type === "pointermove" ? -1 : 0,
            buttons,
            pressure: buttons ? pressure : 0,
          }),
        );
      send("pointerdown", client[0]!, 1);
      for (const p of client.slice(1)) send("pointermove", p, 1);
      send("pointerup", client[client.length - 1]!, 0);
    },
    { client, pressure },
  );
  await frames(page);
}

/** Whether the sheet shows ink at a sheet point: far from the sheet's own colour. */
async function inkAt(page: Page, x: number, y: number, contrast = 120): Promise<boolean> {
  const [cx, cy] = await at(page, x, y);
  const shot = await page.screenshot();
  const [r, g, b] = pixel(shot, Math.round(cx), Math.round(cy));
  const [r0, g0, b0] = pixel(shot, Math.round(cx) + 300, Math.round(cy) + 200);
  return Math.abs(r - r0) + Math.abs(g - g0) + Math.abs(b - b0) > contrast;
}

const saved = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { savedOps: { op: string; payload: Record<string, number> }[] };
    return w.savedOps;
  });

describe("writing with a pen", () => {
  it("draws as the pen moves and saves a stroke of this device, its width from the pressure", async () => {
    const page = await openInk({ theme: "midnight" });
    await press(page, "Pen");
    const path: [number, number][] = [];
    for (let x = 100; x <= 300; x += 10) path.push([x, 100 + Math.sin((x - 100) / 30) * 4]);
    await penStroke(page, path, 0.9);
    const strokes = await page.evaluate(
      () => (window as unknown as { savedStrokes: InkStroke[] }).savedStrokes,
    );
    expect(strokes).toHaveLength(1);
    expect(strokes[0]).toMatchObject({
      note_id: "note-1",
      page: 1,
      tool: "pen",
      width: 2.8,
      written_zoom: 1,
      origin: null,
    });
    const [first, last] = [strokes[0]!.points[0]!, strokes[0]!.points.at(-1)!];
    expect([first[0], first[1], last[0], last[1]].map((v) => Math.round(v! * 10) / 10)).toEqual([
      100,
      100,
      300,
      Math.round((100 + Math.sin(200 / 30) * 4) * 10) / 10,
    ]);
    expect(await inkAt(page, 100, 100)).toBe(true);
    await page.close();
  });

  it("a highlighter writes translucent, and one eraser gesture is undone at once", async () => {
    const page = await openInk({ theme: "royal" });
    await press(page, "Highlighter");
    await press(page, "Pink");
    await drag(page, at, [
      [100, 200],
      [400, 200],
    ]);
    await press(page, "Pen");
    await press(page, "Blue");
    await drag(page, at, [
      [100, 260],
      [200, 300],
      [300, 260],
    ]);
    await page.screenshot({ path: join(SCREENS, "ink-written-royal.png") });
    const strokes = await page.evaluate(
      () => (window as unknown as { savedStrokes: InkStroke[] }).savedStrokes,
    );
    // The mouse reports no pen pressure: the chosen width as it is.
    expect(strokes.map((s) => [s.tool, s.color, s.width])).toEqual([
      ["highlighter", "#ff7eb6", 16],
      ["pen", "#2f6fdf", 2],
    ]);

    // A translucent highlighter shows less against the sheet than a pen.
    const both = async () => [await inkAt(page, 300, 200, 40), await inkAt(page, 150, 280)];
    expect(await both()).toEqual([true, true]);
    await press(page, "Eraser");
    await drag(page, at, [
      [150, 150],
      [150, 320],
    ]);
    expect(await both()).toEqual([false, false]);
    expect((await saved(page)).map((o) => o.op)).toEqual(["delete", "delete"]);
    await page.keyboard.press("Control+z");
    await frames(page);
    expect(await both()).toEqual([true, true]);
    await page.close();
  });
});

describe("the lasso", () => {
  it("selects, rotates by the handle, and undoes and redoes the rotation", async () => {
    const page = await openInk({ theme: "royal", strokes: [LINE] });
    await press(page, "Lasso");
    await drag(page, at, [
      [180, 270],
      [420, 270],
      [420, 330],
      [180, 330],
      [180, 272],
    ]);
    await expect.poll(() => page.locator("polygon.ink-frame").count()).toBe(1);
    expect([await inkAt(page, 220, 300), await inkAt(page, 300, 230)]).toEqual([true, false]);

    // The handle sits above the frame's centre; dragging it to the right turns a quarter.
    // Read in one go: the overlay is redrawn while the region's dashes march.
    const handle = await page.evaluate(() => {
      const box = document.querySelector("circle.ink-rotate")!.getBoundingClientRect();
      return [box.x + box.width / 2, box.y + box.height / 2] as const;
    });
    await page.mouse.move(...handle);
    await page.mouse.down();
    await page.mouse.move(...(await at(page, 400, 300)), { steps: 6 });
    await page.mouse.up();
    await frames(page);
    const [rotate] = await saved(page);
    expect(rotate?.op).toBe("rotate");
    expect(rotate!.payload.angle).toBeCloseTo(Math.PI / 2, 1);
    expect([await inkAt(page, 220, 300), await inkAt(page, 300, 230)]).toEqual([false, true]);
    await page.screenshot({ path: join(SCREENS, "ink-rotated-royal.png") });

    await page.keyboard.press("Control+z");
    await frames(page);
    expect([await inkAt(page, 220, 300), await inkAt(page, 300, 230)]).toEqual([true, false]);
    expect((await saved(page))[1]?.payload.angle).toBeCloseTo(-rotate!.payload.angle!, 6);

    await page.keyboard.press("Control+Shift+z");
    await frames(page);
    expect([await inkAt(page, 220, 300), await inkAt(page, 300, 230)]).toEqual([false, true]);
    expect((await saved(page)).map((o) => o.op)).toEqual(["rotate", "rotate", "rotate"]);
    await page.close();
  });

  it("a click that moves 2 px selects by point; a lasso around nothing clears; Escape leaves", async () => {
    const page = await openInk({ theme: "midnight", strokes: [LINE] });
    await press(page, "Lasso");
    await drag(page, at, [
      [300, 301],
      [302, 301],
    ]);
    await expect.poll(() => page.locator("polygon.ink-frame").count()).toBe(1);
    await drag(page, at, [
      [500, 500],
      [600, 500],
      [600, 600],
      [500, 600],
    ]);
    await expect.poll(() => page.locator("polygon.ink-frame").count()).toBe(0);
    await expect.poll(() => page.locator("path.ink-region").count()).toBe(0);

    await page.keyboard.press("Escape");
    await frames(page);
    expect(await page.getByRole("button", { name: "Lasso" }).getAttribute("aria-pressed")).toBe(
      "false",
    );
    await page.close();
  });
});

describe("canvas bands", () => {
  const bands = (page: Page) =>
    page.evaluate(() =>
      [...document.querySelectorAll<HTMLCanvasElement>("canvas.ink-band")].map((c) => ({
        top: parseFloat(c.style.top),
        width: c.width,
      })),
    );

  it("exist only within 512 px of the view, and follow scrolling", async () => {
    const page = await openInk({ strokes: [LINE] });
    // The view shows about 850 of the sheet's 2113 px: bands 0..2 of 0..4.
    expect((await bands(page)).map((b) => b.top)).toEqual([0, 512, 1024]);
    await page.locator(".scroller").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await frames(page);
    expect((await bands(page)).map((b) => b.top).sort((a, b) => a - b)).toEqual([
      512, 1024, 1536, 2048,
    ]);
    await page.close();
  });

  it("are never wider than 8192 pixels, however far the sheet is zoomed", async () => {
    const near = stroke("near", [
      [2, 2],
      [60, 2],
    ]);
    const page = await openInk({ strokes: [near], zoom: 12 });
    const widths = (await bands(page)).map((b) => b.width);
    expect(widths.length).toBeGreaterThan(0);
    expect(Math.max(...widths)).toBeLessThanOrEqual(8192);
    // 12 screen pixels to a sheet pixel: the line lies along y = 24 on screen.
    expect(await inkAt(page, 300, 24)).toBe(true);
    await page.close();
  });
});

describe("the look", () => {
  it.each(["midnight", "royal"])(
    "%s: ink in the text colour, a highlighter, a selection",
    async (theme) => {
      const page = await openInk({
        theme,
        strokes: [
          LINE,
          stroke(
            "mark",
            [
              [150, 420],
              [450, 420],
            ],
            { tool: "highlighter", color: "#f5d90a", width: 16 },
          ),
          stroke(
            "blue",
            [
              [160, 500],
              [260, 560],
              [360, 500],
              [460, 560],
            ],
            { color: "#2f6fdf", width: 3, created_at: "2024-05-01T09:00:01.000Z" },
          ),
        ],
      });
      await press(page, "Lasso");
      await drag(page, at, [
        [140, 470],
        [480, 470],
        [480, 590],
        [140, 590],
        [140, 472],
      ]);
      await page.screenshot({ path: join(SCREENS, `ink-${theme}.png`) });
      const color = await page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue("--color-text-primary").trim(),
      );
      const [cx, cy] = await at(page, 250, 300);
      const [r, g, b] = pixel(await page.screenshot(), Math.round(cx), Math.round(cy));
      const hex = `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
      expect(hex).toBe(color);
      await page.close();
    },
  );
});
