// @vitest-environment happy-dom
// The decorations the sheet is drawn with. Layout itself is checked in a real browser
// (tests/browser/note-editor.test.ts); here nothing is laid out, so every count disagrees.
import { afterEach, describe, expect, it, vi } from "vitest";
import { testEditor } from "../testing.ts";
import { MAX_REDRAWS, paginationKey, TrovekPagination } from "./pagination.ts";

afterEach(() => vi.restoreAllMocks());

function paged(html: string, minimumPages: number | (() => number) = 2) {
  const minimum = typeof minimumPages === "number" ? () => minimumPages : minimumPages;
  const editor = testEditor(html, [TrovekPagination.configure({ minimumPages: minimum })]);
  document.body.append(editor.view.dom);
  return editor;
}

describe("the page decorations", () => {
  it("draw the minimum pages before the content, each a spacer and a breaker of three bands", () => {
    const root = paged("<p>text</p>", 3).view.dom;
    expect(root.classList).toContain("bp-paged");
    const [pages, header] = [...root.children];
    expect(pages!.classList).toContain("bp-pages");
    expect([...header!.classList]).toEqual(
      expect.arrayContaining(["bp-header", "bp-first-header"]),
    );
    const breaks = pages!.querySelectorAll(":scope > .bp-page-break");
    expect(breaks).toHaveLength(3);
    for (const pageBreak of breaks) {
      expect([...pageBreak.children].map((c) => c.className)).toEqual(["bp-page", "bp-breaker"]);
      expect([...pageBreak.children[1]!.children].map((c) => c.className)).toEqual([
        "bp-footer",
        "bp-seam",
        "bp-header",
      ]);
    }
  });

  it.each<[string, string, string[]]>([
    ["empty paragraphs and headings", "<p>a</p><p></p><h2></h2>", ["P", "H2"]],
    ["an empty code block", "<p>a</p><pre><code></code></pre>", ["PRE"]],
    ["an empty paragraph in a list", "<p>a</p><ul><li><p></p></li></ul>", ["P"]],
  ])("mark %s as empty", (_, html, tags) => {
    const root = paged(html).view.dom;
    expect([...root.querySelectorAll(".bp-empty")].map((e) => e.tagName)).toEqual(tags);
  });

  it("put an unselectable gap in each empty line of code", () => {
    const root = paged("<pre><code>a\n\nb\n\n\nc\n</code></pre>").view.dom;
    const gaps = root.querySelectorAll("pre .bp-code-gap");
    expect(gaps).toHaveLength(4);
    for (const gap of gaps) {
      expect(gap.textContent).toBe("\u00a0");
      expect(gap.getAttribute("contenteditable")).toBe("false");
    }
  });

  it("follow each hard break with a full-width line", () => {
    const root = paged("<p>a<br>b<br><br>c</p>").view.dom;
    const breaks = root.querySelectorAll("p > br");
    expect(breaks).toHaveLength(3);
    for (const br of breaks) expect(br.nextElementSibling?.classList).toContain("bp-br");
  });

  it("follow the document as it changes", () => {
    const editor = paged("<p>a</p>");
    editor.commands.insertContentAt(editor.state.doc.content.size, "<p></p>");
    expect(editor.view.dom.querySelectorAll(".bp-empty")).toHaveLength(1);
    editor.commands.setContent("<p>b</p>");
    expect(editor.view.dom.querySelectorAll(".bp-empty")).toHaveLength(0);
  });

  it("raise the pages drawn when told a higher minimum", () => {
    const editor = paged("<p>a</p>");
    editor.commands.setMinimumPages(6);
    expect(paginationKey.getState(editor.state)!.minimum).toBe(6);
  });
});

describe("pages that never settle", () => {
  it(`stop after ${MAX_REDRAWS} redraws of one document, said once`, async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // Nothing is laid out here, so the text counts one page; a minimum that grows at every
    // count keeps the pages from settling.
    let minimum = 2;
    const editor = paged("<p>a</p>", () => ++minimum);
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 100));
    const drawn = 3 + MAX_REDRAWS;
    expect(warn).toHaveBeenCalledExactlyOnceWith(
      `Pagination did not settle after ${MAX_REDRAWS} redraws: ${drawn} pages drawn, 1 counted`,
    );
    expect(editor.view.dom.querySelectorAll(".bp-page-break")).toHaveLength(drawn);
  });
});
