// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { testEditor } from "../testing.ts";
import {
  keptColour,
  keptFontFamily,
  keptFontSize,
  parseIndent,
  snapLineHeight,
} from "./html-forms.ts";

describe("reading attribute values from HTML", () => {
  it.each<[string | null, number]>([
    [null, 0],
    ["", 0],
    ["3", 3],
    ["8", 8],
    ["9", 8],
    ["-2", 0],
    ["two", 0],
    ["4.7", 4],
  ])("indent %j reads as %d", (value, indent) => expect(parseIndent(value)).toBe(indent));

  it.each<[string | null, string | null]>([
    ["Georgia", "Georgia"],
    ['"Courier New", monospace', "Courier New"],
    ["'arial', sans-serif", "Arial"],
    ["HELVETICA", "Helvetica"],
    ["Times New Roman", null],
    ["Comic Sans MS, Georgia", null],
    ["", null],
    [null, null],
  ])("font family %j is kept as %j", (value, kept) => expect(keptFontFamily(value)).toBe(kept));

  it.each<[string | null, string | null]>([
    ["#e5484d", "#e5484d"],
    ["#E5484D", "#e5484d"],
    ["rgb(48, 164, 108)", "#30a46c"],
    ["rgba(48, 164, 108, 1)", "#30a46c"],
    ["rgba(48, 164, 108, 0.5)", null],
    ["#e5484e", null],
    ["red", null],
    [null, null],
  ])("colour %j is kept as %j", (value, kept) => expect(keptColour(value)).toBe(kept));

  it.each<[string | null, string | null]>([
    ["12pt", "12pt"],
    ["11.0pt", "11pt"],
    ["10.6pt", "11pt"],
    ["16px", "12pt"],
    ["200pt", "200pt"],
    ["201pt", null],
    ["0.2pt", null],
    ["1.2em", null],
    ["large", null],
    [null, null],
  ])("font size %j is kept as %j", (value, kept) => expect(keptFontSize(value)).toBe(kept));

  it.each<[string | null, number | null]>([
    ["1", 1],
    ["1.1", 1.15],
    ["1.3", 1.15],
    ["1.4", 1.5],
    ["1.7", null],
    ["1.65", null],
    ["150%", 1.5],
    ["115%", 1.15],
    ["200%", 2],
    ["3", 2],
    ["0.5", 1],
    ["normal", null],
    ["24px", null],
    ["0", null],
    [null, null],
  ])("line height %j snaps to %j", (value, snapped) => expect(snapLineHeight(value)).toBe(snapped));
});

describe("the HTML forms of a note's attributes", () => {
  it.each<[string, string, string]>([
    [
      "indent on list items, absent at 0, clamped",
      '<ul><li data-indent="0"><p>a</p></li><li data-indent="2"><p>b</p></li><li data-indent="12"><p>c</p></li></ul>',
      '<ul><li><p>a</p></li><li data-indent="2"><p>b</p></li><li data-indent="8"><p>c</p></li></ul>',
    ],
    [
      "continued ordered lists and their start",
      '<ol start="3" data-continues><li><p>a</p></li></ol><ol data-continues="false"><li><p>b</p></li></ol><ol><li><p>c</p></li></ol>',
      '<ol data-continues="" start="3"><li><p>a</p></li></ol><ol data-continues=""><li><p>b</p></li></ol><ol><li><p>c</p></li></ol>',
    ],
    [
      "line heights snapped, the default dropped",
      '<p style="line-height: 150%">a</p><p style="line-height: 1.7">b</p><h2 style="line-height:2.2">c</h2>',
      '<p style="line-height: 1.5;">a</p><p>b</p><h2 style="line-height: 2;">c</h2>',
    ],
    [
      "alignment of paragraphs and headings",
      '<p style="text-align: center">a</p><h1 style="text-align: right">b</h1><p style="text-align: justify">c</p>',
      '<p style="text-align: center;">a</p><h1 style="text-align: right;">b</h1><p>c</p>',
    ],
    [
      "text style values kept only when listed",
      '<p><span style="font-family: Verdana; font-size: 14pt; color: #8E4EC6">a</span><span style="font-family: Wingdings; color: #123456; font-size: 3em">b</span></p>',
      '<p><span style="font-family: Verdana; font-size: 14pt; color: #8e4ec6;">a</span>b</p>',
    ],
    [
      "sub- and superscript, strike, inline code and headings of every level",
      "<p><sub>1</sub><sup>2</sup><s>3</s><code>4</code></p><h4>h</h4><h6>i</h6>",
      "<p><sub>1</sub><sup>2</sup><s>3</s><code>4</code></p><h4>h</h4><h6>i</h6>",
    ],
    [
      "block quotes are not kept, their text is",
      "<blockquote><p>quoted</p></blockquote>",
      "<p>quoted</p>",
    ],
    [
      "images only with web sources",
      '<img src="https://example.com/a.png"><img src="data:image/png;base64,AAAA"><img src="javascript:alert(1)">',
      '<img src="https://example.com/a.png">',
    ],
    [
      "conflict blocks as they were written",
      '<div data-merge-conflict="" data-mine="[{&quot;type&quot;:&quot;paragraph&quot;}]" data-theirs="[]" data-mine-at="2026-01-01T00:00:00.000Z" data-by="desktop"></div>',
      '<div data-merge-conflict="" data-mine="[{&quot;type&quot;:&quot;paragraph&quot;}]" data-theirs="[]" data-mine-at="2026-01-01T00:00:00.000Z" data-by="desktop"></div>',
    ],
  ])("%s", (_, html, saved) => {
    expect(testEditor(html).getHTML()).toBe(saved);
  });

  it("an indent survives splitting its list item", () => {
    const editor = testEditor('<ul><li data-indent="3"><p>ab</p></li></ul>');
    editor.commands.setTextSelection(4);
    editor.commands.splitListItem("listItem");
    expect(editor.getHTML()).toBe(
      '<ul><li data-indent="3"><p>a</p></li><li data-indent="3"><p>b</p></li></ul>',
    );
  });

  it("line spacing applies to every block of the selection, 1.7 as no value", () => {
    const editor = testEditor("<p>a</p><h2>b</h2><p>c</p>");
    editor.commands.setTextSelection({ from: 1, to: 5 });
    editor.commands.setLineSpacing(2);
    expect(editor.getHTML()).toBe(
      '<p style="line-height: 2;">a</p><h2 style="line-height: 2;">b</h2><p>c</p>',
    );
    editor.commands.selectAll();
    editor.commands.setLineSpacing(null);
    expect(editor.getHTML()).toBe("<p>a</p><h2>b</h2><p>c</p>");
  });
});
