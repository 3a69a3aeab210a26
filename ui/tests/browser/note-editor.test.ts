// The note editor's paged sheet on real layout: pages, seams, and the page count it saves.
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import react from "@vitejs/plugin-react";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, SCREENS, serveBundle } from "./harness.ts";

const PAGE_ROOT = resolve(import.meta.dirname, "note-editor-page");
const OUT = resolve(import.meta.dirname, "../../test-results/note-editor-page");

let browser: Browser;
let bundle: Awaited<ReturnType<typeof serveBundle>>;

beforeAll(async () => {
  await build({
    root: PAGE_ROOT,
    configFile: false,
    plugins: [react()],
    logLevel: "error",
    build: { outDir: OUT, emptyOutDir: true },
  });
  bundle = await serveBundle(OUT);
  browser = await launchChromium();
  mkdirSync(SCREENS, { recursive: true });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

interface Setup {
  html: string;
  pageCount?: number;
  theme?: string;
  failSaves?: boolean;
}

async function openNote(setup: Setup): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.addInitScript(
    (s) => {
      (window as unknown as { noteSetup: unknown }).noteSetup = s;
    },
    { pageCount: 0, ...setup },
  );
  await page.goto(`${bundle.origin}/index.html`);
  await page.waitForSelector(".bp-paged .bp-page-break", { state: "attached" });
  await settled(page);
  return page;
}

/** Waits until the pages drawn stay the same for a few frames. */
async function settled(page: Page) {
  await page.evaluate(async () => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    let before = -1;
    for (;;) {
      await frames();
      const now = document.querySelectorAll(".bp-page-break").length;
      if (now === before) return;
      before = now;
    }
  });
}

const pagesDrawn = (page: Page) => page.locator(".bp-page-break").count();

/** Every line box of text and every empty block, as [top, bottom] from the sheet's content top. */
function lineBoxes(page: Page, selector = ".ProseMirror"): Promise<[number, number][]> {
  return page.evaluate((within) => {
    const root = document.querySelector(".bp-paged") as HTMLElement;
    const top = root.getBoundingClientRect().top + root.clientTop;
    const boxes: [number, number][] = [];
    const scope = document.querySelector(within)!;
    const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (!text.nodeValue?.trim() || text.parentElement?.closest(".bp-pages")) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      for (const r of range.getClientRects()) boxes.push([r.top - top, r.bottom - top]);
    }
    for (const empty of scope.querySelectorAll(".bp-empty, .bp-code-gap")) {
      const r = empty.getBoundingClientRect();
      boxes.push([r.top - top, r.bottom - top]);
    }
    return boxes;
  }, selector);
}

/** The page (from 1) whose text area holds [top, bottom], or 0 when it crosses a seam band. */
function pageOf([top, bottom]: [number, number]): number {
  const page = Math.floor(top / 1057) + 1;
  const textTop = (page - 1) * 1057 + 96;
  return top >= textTop - 0.5 && bottom <= textTop + 864 + 0.5 ? page : 0;
}

const paragraphs = (n: number, words = 40) =>
  Array.from(
    { length: n },
    (_, i) => `<p>${i + 1}. ${"lorem ipsum dolor sit amet ".repeat(words / 5)}</p>`,
  ).join("");

describe("the paged sheet", () => {
  it("shows two pages for an empty note and saves no page count", async () => {
    const page = await openNote({ html: "" });
    expect(await pagesDrawn(page)).toBe(2);
    const height = await page
      .locator(".bp-paged")
      .evaluate((e) => e.getBoundingClientRect().height);
    expect(height).toBe(2 * 1057 + 1);
    await page.waitForTimeout(1000);
    expect(
      await page.evaluate(
        () => (window as unknown as { savedPageCounts: number[] }).savedPageCounts,
      ),
    ).toEqual([]);
    await page.close();
  });

  it.each<[string, string]>([
    ["paragraphs", paragraphs(30)],
    ["empty paragraphs", "<p>start</p>" + "<p></p>".repeat(60)],
    ["lines after hard breaks", `<p>${"line<br><br>".repeat(40)}end</p>`],
    [
      "code with empty lines",
      `<pre><code>${Array.from({ length: 90 }, (_, i) => (i % 3 ? `let x${i} = ${i};` : "")).join("\n")}</code></pre>`,
    ],
    [
      "list items",
      `<ul>${Array.from({ length: 12 }, (_, i) => `<li><p>${i} ${"item text that wraps ".repeat(12)}</p></li>`).join("")}</ul>`,
    ],
  ])("keeps every line of %s inside a page's text area", async (_, html) => {
    const page = await openNote({ html });
    const boxes = await lineBoxes(page);
    expect(boxes.length).toBeGreaterThan(20);
    const crossing = boxes.filter((box) => pageOf(box) === 0);
    expect(crossing).toEqual([]);
    const lastPage = Math.max(...boxes.map(pageOf));
    expect(lastPage).toBeGreaterThan(1);
    expect(await pagesDrawn(page)).toBe(Math.max(2, lastPage + 1));
    await page.close();
  });

  it("moves a list item that would straddle a seam to the next page whole", async () => {
    // One-line paragraphs leave room for about three lines at the foot of the first page.
    const lines = Array.from({ length: 22 }, (_, i) => `<p>line ${i}</p>`).join("");
    const item = `<ul><li><p>${"a list item that wraps over many lines ".repeat(25)}</p></li></ul>`;
    const page = await openNote({ html: lines + item });
    const before = await lineBoxes(page, ".ProseMirror > p:last-of-type");
    expect(before.map(pageOf)).toEqual([1]);
    expect(before[0]![1]).toBeLessThan(960 - 2 * 28);
    const pages = new Set((await lineBoxes(page, "li")).map(pageOf));
    expect([...pages]).toEqual([2]);
    await page.close();
  });

  it("adds a page as typing runs past the last text page, and saves the count 800 ms later", async () => {
    const page = await openNote({ html: paragraphs(5) });
    expect(await pagesDrawn(page)).toBe(2);
    await page.locator(".ProseMirror").click();
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Enter");
      await page.keyboard.insertText("more text ".repeat(40));
    }
    await settled(page);
    expect(await pagesDrawn(page)).toBe(3);
    expect(
      await page.evaluate(
        () => (window as unknown as { savedPageCounts: number[] }).savedPageCounts,
      ),
    ).toEqual([]);
    await page.waitForFunction(
      () => (window as unknown as { savedPageCounts: number[] }).savedPageCounts.length > 0,
    );
    expect(
      await page.evaluate(
        () => (window as unknown as { savedPageCounts: number[] }).savedPageCounts,
      ),
    ).toEqual([3]);
    await page.close();
  });

  it("keeps the saved page count's pages when the text is shorter", async () => {
    const page = await openNote({ html: "<p>short</p>", pageCount: 5 });
    expect(await pagesDrawn(page)).toBe(5);
    await page.close();
  });
});

describe("pasting a saved page", () => {
  it("runs nothing and fetches nothing but the web image it keeps", async () => {
    const page = await openNote({ html: "<p>start</p>" });
    const fetched: string[] = [];
    await page.route(
      (url) => !url.href.startsWith(bundle.origin),
      async (route) => {
        fetched.push(route.request().url());
        await route.abort();
      },
    );
    await page.locator(".ProseMirror").click();
    const html = readFileSync(
      resolve(import.meta.dirname, "../../src/app/notes/editor/paste/fixtures/news-article.html"),
      "utf8",
    );
    await page.evaluate((pasted) => {
      const data = new DataTransfer();
      data.setData("text/html", pasted);
      data.setData("text/plain", "plain");
      document
        .querySelector(".ProseMirror")!
        .dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
        );
    }, html);
    await page.waitForSelector(".ProseMirror h1");
    await page.waitForTimeout(500);
    expect(
      await page.evaluate(() => (window as unknown as { __pasteRan?: number }).__pasteRan),
    ).toBeUndefined();
    expect(fetched).toEqual(["https://cdn.example-news.test/photos/yard.jpg"]);
    await page.close();
  });
});

describe("clicks in the margins", () => {
  const selection = (page: Page) =>
    page.evaluate(() => {
      const { editor } = document.querySelector(".ProseMirror") as unknown as {
        editor: {
          state: {
            selection: { from: number; to: number };
            doc: { textBetween(a: number, b: number): string };
          };
        };
      };
      const { from, to } = editor.state.selection;
      return { from, to, text: editor.state.doc.textBetween(from, to) };
    });
  const lineY = (page: Page, index: number) =>
    page.evaluate((i) => {
      const box = document.querySelectorAll(".ProseMirror > p")[i]!.getBoundingClientRect();
      return box.top + 10;
    }, index);

  it("put the caret at the start or end of the line beside them; Shift extends", async () => {
    const page = await openNote({ html: "<p>alpha</p><p>bravo</p><p>charlie</p>" });
    const sheet = (await page.locator(".bp-paged").boundingBox())!;
    await page.mouse.click(sheet.x + 40, await lineY(page, 1));
    expect(await selection(page)).toMatchObject({ from: 8, to: 8 });
    await page.mouse.click(sheet.x + sheet.width - 30, await lineY(page, 2));
    expect(await selection(page)).toMatchObject({ from: 22, to: 22 });
    await page.keyboard.down("Shift");
    await page.mouse.click(sheet.x + 40, await lineY(page, 0));
    await page.keyboard.up("Shift");
    expect(await selection(page)).toMatchObject({ from: 1, to: 22 });
    expect(
      await page.evaluate(() => document.activeElement?.classList.contains("ProseMirror")),
    ).toBe(true);
    await page.close();
  });

  it("drag the selection from the margin; below the sheet it reaches the end", async () => {
    const page = await openNote({ html: "<p>alpha</p><p>bravo</p>" });
    const sheet = (await page.locator(".bp-paged").boundingBox())!;
    await page.mouse.move(sheet.x + 40, await lineY(page, 0));
    await page.mouse.down();
    await page.mouse.move(sheet.x + 40, sheet.y + sheet.height + 20, { steps: 4 });
    await page.mouse.up();
    expect(await selection(page)).toMatchObject({ text: "alphabravo" });
    await page.close();
  });
});

describe("click-to-type", () => {
  it("a click below the text, then typing, fills the lines up to the click", async () => {
    const page = await openNote({ html: "<p>start</p>" });
    const first = (await page.locator(".ProseMirror > p").first().boundingBox())!;
    const y = first.y + 5 * 35.2 + 10;
    await page.mouse.click(first.x + 200, y);
    await expect.poll(() => page.locator(".notes-pending-caret").count()).toBe(1);
    await page.keyboard.type("here");
    const typed = (await page.locator(".ProseMirror > p", { hasText: "here" }).boundingBox())!;
    expect(Math.abs(typed.y - (y - 10))).toBeLessThan(20);
    const changes = await page.evaluate(() => (window as unknown as { changes: string[] }).changes);
    expect(changes.at(-1)).toBe("<p>start</p>" + "<p></p>".repeat(4) + "<p>here</p>");
    await page.close();
  });

  it("Escape cancels and is swallowed; typing then goes where the caret was", async () => {
    const page = await openNote({ html: "<p>start</p>" });
    const first = (await page.locator(".ProseMirror > p").first().boundingBox())!;
    await page.mouse.click(first.x + 200, first.y + 200);
    await expect.poll(() => page.locator(".notes-pending-caret").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await page.locator(".notes-pending-caret").count()).toBe(0);
    await page.keyboard.type("!");
    const changes = await page.evaluate(() => (window as unknown as { changes: string[] }).changes);
    expect(changes.at(-1)).toBe("<p>start!</p>");
    await page.close();
  });
});

describe("scrolling to the selection", () => {
  it("keeps still for a selection that can partly be seen", async () => {
    const page = await openNote({ html: paragraphs(60) });
    await page.locator(".ProseMirror > p").first().click();
    const scrolled = () => page.locator(".note-desk").evaluate((desk) => desk.scrollTop);
    await page.evaluate(() => {
      const { editor } = document.querySelector(".ProseMirror") as unknown as {
        editor: {
          commands: {
            setTextSelection(r: { from: number; to: number }): void;
            scrollIntoView(): void;
          };
        };
      };
      editor.commands.setTextSelection({ from: 5, to: 4000 });
      editor.commands.scrollIntoView();
    });
    expect(await scrolled()).toBe(0);
    await page.evaluate(() => {
      const { editor } = document.querySelector(".ProseMirror") as unknown as {
        editor: { commands: { setTextSelection(r: number): void; scrollIntoView(): void } };
      };
      editor.commands.setTextSelection(4000);
      editor.commands.scrollIntoView();
    });
    expect(await scrolled()).toBeGreaterThan(0);
    await page.close();
  });
});

describe("the drawn caret and selection", () => {
  it("gives a selected empty last paragraph a stub a quarter em wide", async () => {
    const page = await openNote({ html: "<p>text</p><p></p>" });
    await page.locator(".ProseMirror > p").first().click();
    await page.keyboard.press("Control+a");
    await expect.poll(() => page.locator(".notes-selection-band").count()).toBe(2);
    const widths = await page
      .locator(".notes-selection-band")
      .evaluateAll((all) => all.map((band) => band.getBoundingClientRect().width));
    expect(widths[1]).toBeCloseTo(4, 0);
    await page.close();
  });

  it("draws the caret at the selection head, and one band per selected line instead", async () => {
    const page = await openNote({ html: paragraphs(2) });
    const caret = page.locator(".notes-caret");
    expect(await caret.isHidden()).toBe(true);
    await page.locator(".ProseMirror > p").first().click();
    // At a soft wrap the drawn caret takes the next line; the note's start has no such doubt.
    await page.keyboard.press("Control+ArrowUp");
    await expect.poll(() => caret.isVisible()).toBe(true);
    const [drawn, real] = await page.evaluate(() => {
      const c = document.querySelector(".notes-caret")!.getBoundingClientRect();
      const text = document.querySelector(".ProseMirror > p")!.firstChild!;
      const first = document.createRange();
      first.setStart(text, 0);
      first.setEnd(text, 1);
      const range = first.getBoundingClientRect();
      return [
        [c.left, c.top + c.height / 2],
        [range.left, range.top + range.height / 2],
      ];
    });
    expect(Math.abs(drawn![0]! - real![0]!)).toBeLessThan(2);
    expect(Math.abs(drawn![1]! - real![1]!)).toBeLessThan(6);
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await expect.poll(() => page.locator(".notes-selection-band").count()).toBe(2);
    expect(await caret.isHidden()).toBe(true);
    const heights = await page
      .locator(".notes-selection-band")
      .evaluateAll((all) => all.map((band) => Math.round(band.getBoundingClientRect().height)));
    expect(heights).toEqual([27, 27]);
    await page.screenshot({
      path: join(SCREENS, "note-editor-selection.png"),
      clip: { x: 100, y: 0, width: 900, height: 400 },
    });
    await page.close();
  });
});

describe("the toolbar, zoom and find bar", () => {
  it("acts on mouse-down and leaves the focus in the sheet", async () => {
    const page = await openNote({ html: "<p>plain</p>" });
    await page.locator(".ProseMirror").click();
    await page.keyboard.press("Control+a");
    await page.getByRole("button", { name: "Bold" }).click();
    expect(
      await page.evaluate(() => document.activeElement?.classList.contains("ProseMirror")),
    ).toBe(true);
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    await page.waitForFunction(
      () => (window as unknown as { changes: string[] }).changes.length > 1,
    );
    const changes = await page.evaluate(() => (window as unknown as { changes: string[] }).changes);
    expect(changes.at(-1)).toBe("<p><strong>plain more</strong></p>");
    await page.close();
  });

  it("zooms with Ctrl and the keys, keeping the sheet centred, and shows the percentage", async () => {
    const page = await openNote({ html: paragraphs(3) });
    await page.locator(".ProseMirror").click();
    const centre = () =>
      page.evaluate(() => {
        const desk = document.querySelector(".note-desk")!.getBoundingClientRect();
        const sheet = document.querySelector(".bp-paged")!.getBoundingClientRect();
        return [sheet.left + sheet.width / 2 - (desk.left + desk.width / 2), sheet.width];
      });
    for (let i = 0; i < 3; i++) await page.keyboard.press("Control+Minus");
    await page.waitForFunction(
      () => document.querySelector(".toolbar-zoom")?.textContent === "70%",
    );
    const [offset, width] = await centre();
    expect(Math.abs(offset!)).toBeLessThan(8);
    expect(width).toBeCloseTo(818 * 0.7, 0);
    await page.keyboard.press("Control+0");
    await page.waitForFunction(
      () => document.querySelector(".toolbar-zoom")?.textContent === "100%",
    );
    await page.close();
  });

  it("finds with Ctrl+F and shows where it is", async () => {
    const page = await openNote({ html: paragraphs(6) });
    await page.keyboard.press("Control+f");
    await page.getByLabel("Find in note").fill("dolor");
    await expect.poll(() => page.locator(".find-bar-count").textContent()).toBe("1/48");
    await page.getByLabel("Find in note").press("Enter");
    await expect.poll(() => page.locator(".find-bar-count").textContent()).toBe("2/48");
    await page.screenshot({ path: join(SCREENS, "note-editor-find.png") });
    await page.close();
  });
});

describe("screenshots of a multi-page note", () => {
  const note =
    "<h1>Field notes</h1>" +
    paragraphs(4) +
    '<ol><li><p>First step</p></li><li data-indent="1"><p>A detail</p></li><li><p>Second step</p></li></ol>' +
    "<ul><li><p>Bullet one</p></li><li><p>Bullet two</p></li></ul>" +
    "<table><tr><th><p>Item</p></th><th><p>Count</p></th></tr><tr><td><p>Pens</p></td><td><p>4</p></td></tr></table>" +
    "<pre><code>function total(items) {\n\n  return items.length;\n}</code></pre>" +
    paragraphs(6) +
    '<p><span style="color: #3e63dd">Blue text</span> and <strong>bold</strong>.</p>';

  it.each(["royal", "midnight"])("%s", async (theme) => {
    const page = await openNote({ html: note, theme });
    await page.locator(".note-desk").evaluate((desk) => desk.scrollTo(0, 520));
    await page.screenshot({ path: join(SCREENS, `note-editor-${theme}.png`) });
    await page.close();
  });
});
