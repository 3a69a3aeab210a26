// The note editor's paged sheet on real layout: pages, seams, the page count it saves, and the
// ink written over the pages.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { InkStroke } from "../../src/data/store/ink-records.ts";
import { THEMES } from "../../src/lib/theme/themes.ts";
import { pixel, SCREENS, testPage } from "./harness.ts";
import { drag, frames, press, stroke, type SheetPoint } from "./ink-steps.ts";

const served = testPage("note-editor-page");

interface Setup {
  html: string;
  pageCount?: number;
  theme?: string;
  failSaves?: boolean;
  strokes?: InkStroke[];
  active?: boolean;
  desktop?: boolean;
  merge?: { base: string; theirs: string };
}

async function openNote(setup: Setup): Promise<Page> {
  const page = await served.browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.addInitScript(
    (s) => {
      (window as unknown as { noteSetup: unknown }).noteSetup = s;
    },
    { pageCount: 0, ...setup },
  );
  await page.goto(`${served.origin}/index.html`);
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

  const notes: [string, string][] = [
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
  ];
  it.each(
    notes.flatMap(([name, html]): [string, string, string, boolean][] => [
      [name, "in a browser", html, false],
      [name, "in the desktop app", html, true],
    ]),
  )("keeps every line of %s inside a page's text area, %s", async (_, _where, html, desktop) => {
    const page = await openNote({ html, desktop });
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

describe("blocks laid out on their own", () => {
  interface Block {
    isolated: boolean;
    top: number;
    bottom: number;
    /** Tops of its lines of text. */
    lines: number[];
  }
  interface Sheet {
    blocks: Block[];
    bands: [number, number][];
  }

  // In the page: the top-level blocks and the break bands, from the sheet's content top.
  const SHEET = `(() => {
    const root = document.querySelector(".bp-paged");
    const top = root.getBoundingClientRect().top + root.clientTop;
    const blocks = [...root.children]
      .filter((block) => !block.matches(".bp-pages, .bp-first-header"))
      .map((block) => {
        const box = block.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(block);
        const lines = [...new Set([...range.getClientRects()].map((r) => Math.round(r.top - top)))];
        return {
          isolated: block.classList.contains("bp-isolated"),
          top: box.top - top,
          bottom: box.bottom - top,
          lines,
        };
      });
    const bands = [...root.querySelectorAll(".bp-breaker")].map((band) => {
      const box = band.getBoundingClientRect();
      return [box.top - top, box.bottom - top];
    });
    return { blocks, bands };
  })()`;
  const sheet = (page: Page) => page.evaluate<Sheet>(SHEET);

  const crossed = (block: Block, bands: [number, number][]) =>
    bands.some(([top, bottom]) => top < block.bottom && bottom > block.top);
  const distance = (block: Block, bands: [number, number][]) =>
    Math.min(...bands.map(([top, bottom]) => Math.max(top - block.bottom, block.top - bottom)));

  /** No band crosses an isolated block, and every block well clear of the bands is isolated. */
  function expectIsolation({ blocks, bands }: Sheet) {
    expect(blocks.filter((b) => b.isolated && crossed(b, bands))).toEqual([]);
    expect(blocks.filter((b) => !b.isolated && distance(b, bands) > 40)).toEqual([]);
    expect(blocks.some((b) => crossed(b, bands))).toBe(true);
  }

  const note =
    paragraphs(12) +
    '<ol><li><p>First step</p></li><li data-indent="1"><p>A detail</p></li></ol>' +
    "<h2>Further on</h2><pre><code>let a = 1;\n\nlet b = 2;</code></pre>" +
    paragraphs(24);

  it("are those no break band reaches in the desktop app, and follow the edits", async () => {
    const page = await openNote({ html: note, desktop: true });
    const before = await sheet(page);
    expectIsolation(before);

    // The last isolated block above the first seam grows across it: in the same frame, before
    // it is painted, it is back in the flow with its lines split by the seam, not moved whole.
    const [bandTop] = before.bands[0]!;
    const index = before.blocks.findLastIndex((b) => b.isolated && b.bottom < bandTop);
    const grown = before.blocks[index]!;
    const after = await page.evaluate(
      async ([i, script]) => {
        const dom = document.querySelector(".ProseMirror") as HTMLElement & {
          editor: {
            state: { doc: { child(i: number): { nodeSize: number } } };
            commands: { insertContentAt(at: number, text: string): void };
          };
        };
        const { doc } = dom.editor.state;
        let end = 0;
        for (let k = 0; k <= i!; k++) end += doc.child(k).nodeSize;
        dom.editor.commands.insertContentAt(end - 1, " more words".repeat(60));
        return new Promise((done) => requestAnimationFrame(() => done(eval(script as string))));
      },
      [index, SHEET] as const,
    );
    const moved = (after as Sheet).blocks[index]!;
    expect(moved.isolated).toBe(false);
    expect(moved.top).toBeCloseTo(grown.top, 1);
    expect(new Set(moved.lines.map((y) => pageOf([y, y + 1])))).toEqual(new Set([1, 2]));
    await settled(page);
    expectIsolation(await sheet(page));

    // Undone, it lies clear of the band again.
    await page.evaluate(() =>
      (
        document.querySelector(".ProseMirror") as unknown as {
          editor: { commands: { undo(): void } };
        }
      ).editor.commands.undo(),
    );
    await settled(page);
    const undone = await sheet(page);
    expect(undone.blocks[index]).toMatchObject({ isolated: true, top: grown.top });
    expectIsolation(undone);
    await page.close();
  });

  it("are none in a browser", async () => {
    const page = await openNote({ html: note });
    expect(await page.locator(".bp-isolated").count()).toBe(0);
    await page.close();
  });
});

describe("each page's floats", () => {
  interface Floats {
    /** Per drawn page: its breaker's top, the top-level block its floats sit before, if first. */
    pages: { breakerTop: number; before: number; first: boolean }[];
    /** The tops of the top-level blocks. */
    tops: number[];
  }

  // In the page, in unzoomed sheet pixels from the content's top.
  const FLOATS = `(() => {
    const root = document.querySelector(".bp-paged");
    const blocks = [...root.children].filter((e) => !e.matches(".bp-pages, .bp-first-header"));
    const pages = [...root.querySelectorAll(".bp-page-break")].map((pageBreak) => {
      const group = pageBreak.parentElement;
      let next = group.nextElementSibling;
      while (next && !blocks.includes(next)) next = next.nextElementSibling;
      return {
        breakerTop: pageBreak.querySelector(".bp-breaker").offsetTop,
        before: next ? blocks.indexOf(next) : blocks.length,
        first: group === root.firstElementChild,
      };
    });
    return { pages, tops: blocks.map((block) => block.offsetTop) };
  })()`;

  const bandTop = (page: number) => (page - 1) * 1057 + 960;

  /**
   * Every breaker at its page's foot; page k's floats before a block starting 40 to 300 px above
   * band k − 1 (or the one block reaching over that height).
   */
  function expectPlaced({ pages, tops }: Floats) {
    expect(pages.map((p) => p.breakerTop)).toEqual(pages.map((_, i) => bandTop(i + 1)));
    expect(pages[0]!.first).toBe(true);
    const lastAbove = (y: number) =>
      Math.max(
        0,
        tops.findLastIndex((top) => top <= y),
      );
    const misplaced = pages.slice(1).filter((p, i) => {
      const anchor = p.first ? 0 : p.before;
      return anchor > lastAbove(bandTop(i + 1) - 40) || anchor < lastAbove(bandTop(i + 1) - 300);
    });
    expect(misplaced).toEqual([]);
  }

  const note =
    paragraphs(20) +
    `<ul>${Array.from({ length: 6 }, (_, i) => `<li><p>item ${i} ${"list words ".repeat(9)}</p></li>`).join("")}</ul>` +
    `<pre><code>${Array.from({ length: 30 }, (_, i) => (i % 4 ? `let x${i} = ${i};` : "")).join("\n")}</code></pre>` +
    paragraphs(20);

  // Edits the first paragraph, then reads the floats in the frame that paints the edit.
  const editThenRead = (page: Page, edit: "grow" | "undo") =>
    page.evaluate(
      ([what, script]) => {
        const { editor } = document.querySelector(".ProseMirror") as unknown as {
          editor: { commands: { insertContentAt(at: number, text: string): void; undo(): void } };
        };
        if (what === "grow") editor.commands.insertContentAt(3, " more words".repeat(60));
        else editor.commands.undo();
        return new Promise<Floats>((done) =>
          requestAnimationFrame(() => done(eval(script as string) as Floats)),
        );
      },
      [edit, FLOATS] as const,
    );

  it.each([
    ["in a browser", false],
    ["in the desktop app", true],
  ])("sit before the block their band crosses and follow edits, %s", async (_, desktop) => {
    const page = await openNote({ html: note, desktop });
    const floats = () => page.evaluate<Floats>(FLOATS);
    const before = await floats();
    expect(before.pages.length).toBeGreaterThan(4);
    expectPlaced(before);
    expect(before.pages.filter((p) => p.first)).toHaveLength(1);

    // Nine lines more on the first page move every later block down by more than a band, past
    // the anchors: the breakers are in place in the very frame that shows the edit.
    const grown = await editThenRead(page, "grow");
    expect(grown.pages.map((p) => p.breakerTop)).toEqual(grown.pages.map((_, i) => bandTop(i + 1)));
    await settled(page);
    expectPlaced(await floats());
    expect((await lineBoxes(page)).filter((box) => pageOf(box) === 0)).toEqual([]);

    const undone = await editThenRead(page, "undo");
    expect(undone.pages.map((p) => p.breakerTop)).toEqual(
      undone.pages.map((_, i) => bandTop(i + 1)),
    );
    await settled(page);
    expectPlaced(await floats());
    await page.close();
  });
});

describe("pasting a saved page", () => {
  it("runs nothing and fetches nothing but the web image it keeps", async () => {
    const page = await openNote({ html: "<p>start</p>" });
    const fetched: string[] = [];
    await page.route(
      (url) => !url.href.startsWith(served.origin),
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

describe("up and down by visual lines", () => {
  interface Caret {
    head: number;
    anchor: number;
    /** The caret's left and top from the sheet's top left, in sheet pixels. */
    x: number;
    y: number;
  }
  const caret = (page: Page) =>
    page.evaluate((): Caret => {
      const dom = document.querySelector(".ProseMirror") as HTMLElement & {
        editor: {
          view: {
            state: { selection: { head: number; anchor: number } };
            coordsAtPos(pos: number): { left: number; top: number };
          };
        };
      };
      const { view } = dom.editor;
      const { head, anchor } = view.state.selection;
      const at = view.coordsAtPos(head);
      const sheet = dom.getBoundingClientRect();
      const scale = sheet.height / dom.offsetHeight;
      return { head, anchor, x: (at.left - sheet.left) / scale, y: (at.top - sheet.top) / scale };
    });
  // Focused at once: the toolkit's focus command waits for a frame, and a key pressed before
  // it would miss the editor.
  const putCaret = (page: Page, pos: number) =>
    page.evaluate((at) => {
      const dom = document.querySelector(".ProseMirror") as HTMLElement & {
        editor: { view: { focus(): void }; commands: { setTextSelection(at: number): void } };
      };
      dom.editor.view.focus();
      dom.editor.commands.setTextSelection(at);
    }, pos);
  /** The document position `offset` characters into the `index`-th paragraph. */
  const inParagraph = (page: Page, index: number, offset: number) =>
    page.evaluate(
      ([i, k]) => {
        const dom = document.querySelector(".ProseMirror") as HTMLElement & {
          editor: { view: { posAtDOM(node: Node, offset: number): number } };
        };
        const text = document.querySelectorAll(".ProseMirror > p")[i!]!.firstChild!;
        return dom.editor.view.posAtDOM(text, k!);
      },
      [index, offset],
    );
  const pageOfY = (y: number) => Math.floor(y / 1057) + 1;
  const LINE = 16 * 1.7;

  it.each([
    ["", 0],
    [", zoomed in", 5],
  ])("crosses a seam down and back up to the same column%s", async (_, zoomSteps) => {
    // One line each: page 1 ends within the first 30 paragraphs.
    const page = await openNote({ html: paragraphs(60, 5) });
    // Lines are measured at zoom 1.
    const lines = (await lineBoxes(page)).sort((a, b) => a[0] - b[0]);
    const last = lines.filter((box) => pageOf(box) === 1).length - 1;
    await page.locator(".ProseMirror").click();
    for (let i = 0; i < zoomSteps; i++) await page.keyboard.press("Control+Equal");
    await settled(page);
    await putCaret(page, await inParagraph(page, last, 6));
    const above = await caret(page);
    expect(pageOfY(above.y)).toBe(1);
    await page.keyboard.press("ArrowDown");
    const below = await caret(page);
    expect(pageOfY(below.y)).toBe(2);
    expect(below.y).toBeLessThan(1057 + 96 + LINE);
    expect(Math.abs(below.x - above.x)).toBeLessThan(8);
    await page.keyboard.press("ArrowUp");
    expect(await caret(page)).toEqual(above);
    await page.close();
  });

  it("crosses a seam inside a paragraph that runs over it", async () => {
    const page = await openNote({ html: paragraphs(3, 40) + `<p>${"word ".repeat(1500)}</p>` });
    const start = await inParagraph(page, 3, 0);
    await putCaret(page, start);
    // Down line by line until the caret is on page 2: each step moves one line, never more
    // than a line and a seam.
    let at = await caret(page);
    for (let i = 0; i < 60 && pageOfY(at.y) === 1; i++) {
      await page.keyboard.press("ArrowDown");
      const next = await caret(page);
      expect(next.head).toBeGreaterThan(at.head);
      expect(next.y - at.y).toBeLessThan(LINE + 2 * 96 + 1 + 8 + LINE);
      at = next;
    }
    expect(pageOfY(at.y)).toBe(2);
    expect(at.y).toBeLessThan(1057 + 96 + LINE);
    await page.close();
  });

  it("keeps the goal column over a shorter line, and Shift extends", async () => {
    const long = "lorem ipsum dolor sit amet ".repeat(2);
    const page = await openNote({ html: `<p>${long}</p><p>ab</p><p>${long}</p>` });
    await putCaret(page, await inParagraph(page, 0, 30));
    const start = await caret(page);
    await page.keyboard.press("ArrowDown");
    expect((await caret(page)).head).toBe(await inParagraph(page, 1, 2));
    await page.keyboard.press("ArrowDown");
    const back = await caret(page);
    expect(back.head).toBe(await inParagraph(page, 2, 30));
    expect(Math.abs(back.x - start.x)).toBeLessThan(2);
    await page.keyboard.press("Shift+ArrowUp");
    await page.keyboard.press("Shift+ArrowUp");
    expect(await caret(page)).toMatchObject({ head: start.head, anchor: back.head });
    await page.close();
  });

  it("steps through the lines of code, and stops at the note's ends", async () => {
    const page = await openNote({
      html: "<p>first line</p><pre><code>alpha();\nb();\ngamma();</code></pre><p>last line</p>",
    });
    const code = (await page.evaluate(() => {
      const dom = document.querySelector(".ProseMirror") as HTMLElement & {
        editor: { view: { posAtDOM(node: Node, offset: number): number } };
      };
      return dom.editor.view.posAtDOM(document.querySelector("pre code")!.firstChild!, 0);
    })) as number;
    await putCaret(page, 6);
    const heads: number[] = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("ArrowDown");
      heads.push((await caret(page)).head);
    }
    // Each line of code at the same column, then the last line, then the note's end.
    const column = heads[0]! - code;
    expect(column).toBeGreaterThan(0);
    const last = code + "alpha();\nb();\ngamma();".length + 2;
    expect(heads).toEqual([
      code + column,
      code + 9 + column,
      code + 14 + column,
      last + 5,
      last + "last line".length,
    ]);
    await page.keyboard.press("Control+ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect((await caret(page)).head).toBe(1);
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

describe("scrolling to a caret at a soft wrap", () => {
  it("brings the next line's first character into view, with a margin", async () => {
    const page = await openNote({
      html: paragraphs(40) + `<p>${"wrapping words ".repeat(400)}</p>`,
    });
    await page.locator(".ProseMirror > p").first().click();
    const seen = await page.evaluate(() => {
      const dom = document.querySelector(".ProseMirror") as HTMLElement & {
        editor: {
          view: {
            coordsAtPos(pos: number, side?: number): { top: number; bottom: number };
            state: { doc: { content: { size: number } } };
          };
          commands: { setTextSelection(at: number): void; scrollIntoView(): void };
        };
      };
      const { view, commands } = dom.editor;
      // The first soft wrap of the long last paragraph, far below the view.
      const end = view.state.doc.content.size - 1;
      let wrap = end - 3000;
      while (view.coordsAtPos(wrap, 1).top <= view.coordsAtPos(wrap - 1, 1).top + 1) wrap++;
      commands.setTextSelection(wrap);
      commands.scrollIntoView();
      const box = view.coordsAtPos(wrap, 1);
      const desk = document.querySelector(".note-desk")!.getBoundingClientRect();
      return { top: box.top - desk.top, bottom: desk.bottom - box.bottom };
    });
    expect(seen.top).toBeGreaterThanOrEqual(0);
    expect(seen.bottom).toBeGreaterThanOrEqual(5 - 0.5);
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

  it.each(THEMES.map((theme) => theme.value))("%s", async (theme) => {
    const page = await openNote({ html: note, theme });
    await page.locator(".note-desk").evaluate((desk) => desk.scrollTo(0, 520));
    await page.screenshot({ path: join(SCREENS, `note-editor-${theme}.png`) });
    await page.close();
  });
});

describe("ink over the pages", () => {
  /** Client coordinates of a point of the sheet's pages, from the sheet as laid out. */
  const at: SheetPoint = (page, x, y) =>
    page.evaluate(
      (point) => {
        const sheet = document.querySelector(".bp-paged") as HTMLElement;
        const box = sheet.getBoundingClientRect();
        const zoom = box.width / sheet.offsetWidth;
        return [
          box.left + (sheet.clientLeft + point.x) * zoom,
          box.top + (sheet.clientTop + point.y) * zoom,
        ] as [number, number];
      },
      { x, y },
    );

  /** Whether the pages show ink at a point: far from the colour 40 px below it. */
  async function inkAt(page: Page, x: number, y: number): Promise<boolean> {
    const [cx, cy] = await at(page, x, y);
    const shot = await page.screenshot();
    const [r, g, b] = pixel(shot, Math.round(cx), Math.round(cy));
    const [r0, g0, b0] = pixel(shot, Math.round(cx), Math.round(cy) + 40);
    return Math.abs(r - r0) + Math.abs(g - g0) + Math.abs(b - b0) > 120;
  }

  const saved = (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as {
        savedStrokes: InkStroke[];
        savedOps: { op: string; stroke_id: string }[];
        inked: number;
      };
      return { strokes: w.savedStrokes, ops: w.savedOps, inked: w.inked };
    });

  it("has no ink tools and no layer where there is no ink store", async () => {
    const page = await openNote({ html: "<p>text</p>" });
    expect(await page.getByRole("button", { name: "Pen" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: /^Lasso/ }).count()).toBe(0);
    expect(await page.locator("[data-testid=ink-layer]").count()).toBe(0);
    await page.close();
  });

  it.each([1, 0.5])(
    "writes with the pen at zoom %d where the pointer goes, stores it and draws it",
    async (zoom) => {
      const page = await openNote({ html: "<p>text</p>", strokes: [] });
      for (let step = 1; step <= (1 - zoom) * 10; step++) {
        await page.keyboard.press("Control+Minus");
      }
      await page.waitForFunction(
        (label) => document.querySelector(".toolbar-zoom")?.textContent === label,
        `${zoom * 100}%`,
      );
      await press(page, "Pen");
      await press(page, "Width 8");
      await drag(page, at, [
        [200, 500],
        [300, 500],
        [400, 500],
      ]);
      const { strokes, inked } = await saved(page);
      expect(strokes).toHaveLength(1);
      expect(strokes[0]).toMatchObject({ note_id: "note-1", page: 1, written_zoom: zoom });
      const ends = [strokes[0]!.points[0]!, strokes[0]!.points.at(-1)!];
      expect(ends.flat().map((v) => Math.round(v!))).toEqual([200, 500, 400, 500]);
      expect(inked).toBe(1);
      expect(await inkAt(page, 300, 500)).toBe(true);
      expect(await inkAt(page, 300, 600)).toBe(false);
      await page.close();
    },
  );

  it("keeps the text where it was: the pen's pointer never reaches the sheet", async () => {
    const page = await openNote({ html: "<p>text</p>", strokes: [] });
    await press(page, "Pen");
    await drag(page, at, [
      [100, 110],
      [300, 110],
    ]);
    await press(page, "Pen");
    await page.keyboard.type("!");
    const changes = await page.evaluate(() => (window as unknown as { changes: string[] }).changes);
    expect(changes).toEqual(["<p>!text</p>"]);
    await page.close();
  });

  it("keeps a page free after the last page holding ink, and saves a count that ink grew", async () => {
    const onThree = stroke(
      "three",
      [
        [100, 100],
        [300, 120],
      ],
      { page: 3 },
    );
    const page = await openNote({ html: "<p>short</p>", strokes: [onThree] });
    await expect.poll(() => pagesDrawn(page)).toBe(4);
    await page.waitForTimeout(1000);
    const counts = () =>
      page.evaluate(() => (window as unknown as { savedPageCounts: number[] }).savedPageCounts);
    expect(await counts()).toEqual([4]);

    // Writing on the last page adds one after it.
    await page.locator(".note-desk").evaluate((desk) => desk.scrollTo(0, 3 * 1057));
    await press(page, "Pen");
    await drag(page, at, [
      [100, 3 * 1057 + 300],
      [400, 3 * 1057 + 340],
    ]);
    expect((await saved(page)).strokes[0]).toMatchObject({ page: 4 });
    await expect.poll(() => pagesDrawn(page)).toBe(5);
    await expect.poll(counts).toEqual([4, 5]);
    await page.close();
  });

  it("selects with the lasso, deletes with Delete, undoes with Ctrl+Z and leaves with Esc", async () => {
    const line = stroke("line", [
      [200, 400],
      [300, 400],
      [400, 400],
    ]);
    const page = await openNote({ html: "<p>text</p>", strokes: [line] });
    await press(page, "Lasso: select ink");
    const active = page.getByRole("button", { name: "Lasso: select ink (Esc to leave)" });
    expect(await active.getAttribute("aria-pressed")).toBe("true");
    await drag(page, at, [
      [150, 350],
      [450, 350],
      [450, 450],
      [150, 450],
    ]);
    expect(await page.locator(".ink-frame").count()).toBeGreaterThan(0);
    await page.keyboard.press("Delete");
    await frames(page);
    expect(await inkAt(page, 300, 400)).toBe(false);
    await page.keyboard.press("Control+z");
    await frames(page);
    expect(await inkAt(page, 300, 400)).toBe(true);
    expect((await saved(page)).ops.map((o) => [o.op, o.stroke_id])).toEqual([
      ["delete", "line"],
      ["restore", "line"],
    ]);
    // The first Escape clears the selection, the second leaves the lasso.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await frames(page);
    expect(await page.getByRole("button", { name: "Lasso: select ink", exact: true }).count()).toBe(
      1,
    );
    expect(await page.locator(".ink-frame").count()).toBe(0);
    await page.close();
  });

  it("leaves the keys alone while the note's pane is not the active one", async () => {
    const line = stroke("line", [
      [200, 400],
      [400, 400],
    ]);
    const page = await openNote({ html: "<p>text</p>", strokes: [line], active: false });
    await press(page, "Lasso: select ink");
    await page.mouse.click(...(await at(page, 300, 400)));
    await frames(page);
    expect(await page.locator(".ink-frame").count()).toBeGreaterThan(0);
    await page.keyboard.press("Delete");
    await page.keyboard.press("Escape");
    await frames(page);
    expect((await saved(page)).ops).toEqual([]);
    expect(await page.locator(".ink-frame").count()).toBeGreaterThan(0);
    await page.close();
  });

  it.each(["royal", "midnight"])("screenshot of ink over text, %s", async (theme) => {
    const page = await openNote({ html: paragraphs(4), theme, strokes: [] });
    await press(page, "Pen");
    const wave: [number, number][] = [];
    for (let x = 120; x <= 600; x += 20) wave.push([x, 200 + Math.sin(x / 40) * 30]);
    await drag(page, at, wave);
    await press(page, "Highlighter");
    await drag(page, at, [
      [96, 330],
      [600, 330],
    ]);
    await press(page, "Highlighter");
    await page.screenshot({ path: join(SCREENS, `note-editor-ink-${theme}.png`) });
    expect(await inkAt(page, 120, 200 + Math.sin(3) * 30)).toBe(true);
    await press(page, "Lasso: select ink");
    await drag(page, at, [
      [100, 150],
      [620, 150],
      [620, 250],
      [100, 250],
    ]);
    expect(await page.locator(".ink-frame").count()).toBeGreaterThan(0);
    await page.screenshot({ path: join(SCREENS, `note-editor-ink-lasso-${theme}.png`) });
    await page.close();
  });
});

describe("a note merged after offline edits", () => {
  it.each(["royal", "midnight"])(
    "shows bars and a card, and Keep both resolves it (%s)",
    async (theme) => {
      const page = await openNote({
        theme,
        html: "<p>Shopping for the weekend, changed here.</p><p>Bring the blue bag.</p><p>Call Sam.</p>",
        merge: {
          base: "<p>Shopping for the weekend.</p><p>Bring the bag.</p><p>Call Sam.</p>",
          theirs:
            "<p>Shopping for the weekend.</p><p>Bring the green bag and the list.</p><p>Call Sam on Friday.</p>",
        },
      });
      await page.waitForSelector(".merge-card");
      expect(await page.locator(".merge-bar-mine").allTextContents()).toEqual([
        "Shopping for the weekend, changed here.",
      ]);
      expect(await page.locator(".merge-bar-theirs").allTextContents()).toEqual([
        "Call Sam on Friday.",
      ]);
      expect(await page.locator(".merge-card__label").allTextContents()).toEqual([
        "iPad",
        "This computer",
      ]);
      await page.screenshot({
        path: join(SCREENS, `note-merge-card-${theme}.png`),
        clip: { x: 100, y: 0, width: 900, height: 520 },
      });
      await page.getByRole("button", { name: "Keep both" }).click();
      await expect.poll(() => page.locator(".merge-card").count()).toBe(0);
      expect(await page.locator(".ProseMirror p").allTextContents()).toEqual([
        "Shopping for the weekend, changed here.",
        "Bring the green bag and the list.",
        "Bring the blue bag.",
        "Call Sam on Friday.",
      ]);
      await page.close();
    },
  );
});
