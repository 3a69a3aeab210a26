// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { editorAt } from "../testing.ts";
import { applyFontSize, selectionSize, typedSize } from "./font-size.ts";

describe("the font size field", () => {
  it.each<[string, string, string]>([
    ["a caret in plain text", "<p>a|b</p>", "12"],
    ["a caret in sized text", '<p><span style="font-size: 18pt">a|b</span></p>', "18"],
    ["a caret in a heading", "<h1>a|b</h1>", "14"],
    ["a caret in a level 2 heading", "<h2>a|b</h2>", "11"],
    ["a caret in code", "<pre><code>a|b</code></pre>", "11"],
    ["a range of one size", '<p><span style="font-size: 9pt">[ab]</span></p>', "9"],
    ["a range of mixed sizes", '<p>[a<span style="font-size: 9pt">b]</span></p>', "--"],
    ["a range of default text across blocks", "<p>[a</p><p>b]</p>", "12"],
  ])("shows %s as %s", (_, html, shown) => expect(selectionSize(editorAt(html).state)).toBe(shown));

  it("shows the size stored for the next typing", () => {
    const editor = editorAt("<p>a|</p>");
    editor.commands.setFontSize("24pt");
    expect(selectionSize(editor.state)).toBe("24");
  });

  it.each([
    ["12", "12"],
    ["1a2", "12"],
    ["1234", "123"],
    ["pt", ""],
  ])("typing %j keeps %j", (typed, kept) => expect(typedSize(typed)).toBe(kept));

  it.each<[number, boolean]>([
    [1, true],
    [200, true],
    [0, false],
    [201, false],
    [1.5, false],
  ])("applies %d: %s", (size, applied) => {
    const editor = editorAt("<p>[ab]</p>");
    expect(applyFontSize(editor, size)).toBe(applied);
    expect(editor.getHTML()).toBe(
      applied ? `<p><span style="font-size: ${size}pt;">ab</span></p>` : "<p>ab</p>",
    );
  });

  it("turns selected headings into paragraphs first, keeping their alignment", () => {
    const editor = editorAt('<h2 style="text-align: center">[a</h2><p>b]</p>');
    applyFontSize(editor, 14);
    expect(editor.getHTML()).toBe(
      '<p style="text-align: center;"><span style="font-size: 14pt;">a</span></p><p><span style="font-size: 14pt;">b</span></p>',
    );
  });
});
