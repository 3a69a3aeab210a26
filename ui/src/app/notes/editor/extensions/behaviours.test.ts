// @vitest-environment happy-dom
// The editing behaviours on keys, typing and pasting, with the whole set of behaviours loaded
// as the note editor loads them.
import { describe, expect, it } from "vitest";
import { CARET_ANCHOR } from "../content.ts";
import { noteBehaviours } from "../note-extensions.ts";
import { editorAt, markedHtml, press } from "../testing.ts";
import { tabsForIndent } from "./note-tab.ts";

const at = (html: string) => editorAt(html, noteBehaviours());

function typed(html: string, text: string) {
  const editor = at(html);
  for (const char of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp("handleTextInput", (f) =>
      f(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)),
    );
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
  return editor;
}

describe("keys", () => {
  it.each<[string, string, string, string]>([
    // noteTab
    ["Tab types a tab", "<p>a|b</p>", "Tab", "<p>a\t|b</p>"],
    ["Shift-Tab takes the tab before the caret", "<p>a\t|b</p>", "Shift-Tab", "<p>a|b</p>"],
    [
      "Shift-Tab takes a leading tab from each selected block",
      "<p>\t[a</p><p>b</p><p>\tc]</p>",
      "Shift-Tab",
      "<p>[a</p><p>b</p><p>c]</p>",
    ],
    ["Shift-Tab with no tab does nothing", "<p>a|b</p>", "Shift-Tab", "<p>a|b</p>"],
    [
      "Tab in code types two spaces",
      "<pre><code>x|</code></pre>",
      "Tab",
      "<pre><code>x  |</code></pre>",
    ],
    // listIndent
    [
      "Tab on an item's first line raises its indent",
      "<ul><li><p>a|</p></li></ul>",
      "Tab",
      '<ul><li data-indent="1"><p>a|</p></li></ul>',
    ],
    [
      "Tab raises every selected item, those at 8 stay",
      '<ol><li><p>[a</p></li><li data-indent="8"><p>b</p></li><li data-indent="2"><p>c]</p></li></ol>',
      "Tab",
      '<ol><li data-indent="1"><p>[a</p></li><li data-indent="8"><p>b</p></li><li data-indent="3"><p>c]</p></li></ol>',
    ],
    [
      "Shift-Tab lowers the indent",
      '<ul><li data-indent="2"><p>|a</p></li></ul>',
      "Shift-Tab",
      '<ul><li data-indent="1"><p>|a</p></li></ul>',
    ],
    [
      "Shift-Tab at indent 0 of a top-level list does nothing",
      "<ul><li><p>a|</p></li></ul>",
      "Shift-Tab",
      "<ul><li><p>a|</p></li></ul>",
    ],
    [
      "Shift-Tab at indent 0 of a nested list lifts the item out",
      "<ul><li><p>a</p><ul><li><p>b|</p></li></ul></li></ul>",
      "Shift-Tab",
      "<ul><li><p>a</p></li><li><p>b|</p></li></ul>",
    ],
    [
      "Backspace at the start of an indented item lowers it",
      '<ul><li><p>a</p></li><li data-indent="2"><p>|b</p></li></ul>',
      "Backspace",
      '<ul><li><p>a</p></li><li data-indent="1"><p>|b</p></li></ul>',
    ],
    [
      "Enter in an empty indented item lowers it",
      '<ul><li><p>a</p></li><li data-indent="1"><p>|</p></li></ul>',
      "Enter",
      "<ul><li><p>a</p></li><li><p>|</p></li></ul>",
    ],
    [
      "Enter keeps the indent in the new item",
      '<ul><li data-indent="3"><p>ab|</p></li></ul>',
      "Enter",
      '<ul><li data-indent="3"><p>ab</p></li><li data-indent="3"><p>|</p></li></ul>',
    ],
    // shiftEnter
    ["Shift-Enter starts a paragraph", "<p>a|b</p>", "Shift-Enter", "<p>a</p><p>|b</p>"],
    [
      "Shift-Enter in code adds a line",
      "<pre><code>a|b</code></pre>",
      "Shift-Enter",
      "<pre><code>a\n|b</code></pre>",
    ],
    [
      "Shift-Enter in an empty item leaves the list",
      "<ul><li><p>a</p></li><li><p>|</p></li></ul>",
      "Shift-Enter",
      "<ul><li><p>a</p></li></ul><p>|</p>",
    ],
    ["Mod-Enter does nothing", "<p>a|b</p>", "Mod-Enter", "<p>a|b</p>"],
    // codeBlockNav
    [
      "ArrowUp at the start of a leading code block makes a line above",
      "<pre><code>|x</code></pre>",
      "ArrowUp",
      "<p>|</p><pre><code>x</code></pre>",
    ],
    [
      "ArrowUp in a later code block is left alone",
      "<p>a</p><pre><code>|x</code></pre>",
      "ArrowUp",
      "<p>a</p><pre><code>|x</code></pre>",
    ],
    // noteEnds
    ["Mod-ArrowDown goes to the end", "<p>|a</p><p>bc</p>", "Mod-ArrowDown", "<p>a</p><p>bc|</p>"],
    ["Mod-ArrowUp goes to the start", "<p>a</p><p>b|c</p>", "Mod-ArrowUp", "<p>|a</p><p>bc</p>"],
    [
      "Shift-Mod-ArrowUp extends to the start",
      "<p>a</p><p>b|c</p>",
      "Shift-Mod-ArrowUp",
      "<p>[a</p><p>b]c</p>",
    ],
  ])("%s", (_, html, key, expected) => {
    const editor = at(html);
    press(editor, key);
    expect(markedHtml(editor)).toBe(expected);
  });
});

describe("the caret anchor", () => {
  it("is put back when the text is all gone, outside the history", () => {
    const editor = at("<p>[ab]</p>");
    editor.commands.deleteSelection();
    expect(markedHtml(editor)).toBe(`<p>|${CARET_ANCHOR}</p>`);
    editor.commands.undo();
    expect(editor.getHTML()).toBe("<p>ab</p>");
  });

  it("goes once there is text", () => {
    const editor = typed("<p>|</p>", "xy");
    expect(markedHtml(editor)).toBe("<p>xy|</p>");
  });

  it("goes when a long text is pasted next to it", () => {
    const editor = at("<p>|</p>");
    expect(editor.getHTML()).toBe(`<p>${CARET_ANCHOR}</p>`);
    editor.view.pasteText("long ".repeat(40));
    expect(editor.getText()).not.toContain(CARET_ANCHOR);
  });

  it("is not put in an empty list item", () => {
    const editor = at("<ul><li><p>a|</p></li></ul>");
    editor.commands.deleteRange({ from: 3, to: 4 });
    expect(markedHtml(editor)).toBe("<ul><li><p>|</p></li></ul>");
  });
});

describe("typing arrows", () => {
  it.each([
    ["->", "→"],
    ["<-", "←"],
    ["a-b>", "a-b>"],
  ])("%s becomes %s", (text, result) => {
    expect(typed("<p>|</p>", text).getText()).toBe(result);
  });

  it("undo right after gives the typed text back", () => {
    const editor = typed("<p>go |</p>", "->");
    press(editor, "Mod-z");
    expect(editor.getText()).toBe("go ->");
  });
});

describe("a double click at a line's end", () => {
  it.each<[string, string, string | null]>([
    ["a word", "<p>hello world|</p>", "world"],
    ["a word with an apostrophe and digits", "<p>it is Sam's_2|</p>", "Sam's_2"],
    ["punctuation", "<p>hello world.|</p>", null],
    ["not at the end", "<p>hel|lo world</p>", null],
  ])("selects %s", (_, html, word) => {
    const editor = at(html);
    const pos = editor.state.selection.from;
    const handled = editor.view.someProp("handleDoubleClick", (f) =>
      f(editor.view, pos, new MouseEvent("dblclick")),
    );
    expect(handled ?? false).toBe(word !== null);
    if (word) {
      const { from, to } = editor.state.selection;
      expect(editor.state.doc.textBetween(from, to)).toBe(word);
    }
  });
});

describe("pasting", () => {
  it.each<[string, number]>([
    ["0.5in", 1],
    ["36pt", 1],
    ["96px", 2],
    ["2.54cm", 2],
    ["10mm", 1],
    ["1px", 1],
    ["2em", 0],
    ["0", 0],
    ["-1in", 0],
    ["", 0],
  ])("a text indent of %j is %d tabs", (indent, tabs) => expect(tabsForIndent(indent)).toBe(tabs));

  it.each<[string, string, string]>([
    [
      "indented paragraphs get leading tabs",
      '<p style="text-indent: 0.5in">x</p><h2 style="text-indent:1in">y</h2>',
      "<p>\tx</p><h2>\t\ty</h2>",
    ],
    [
      "lines of a paragraph become paragraphs",
      "<p>a<br>b<br><br>c</p><p>d</p>",
      "<p>a</p><p>b</p><p></p><p>c</p><p>d</p>",
    ],
    [
      "nested lists become flat ones, with their start",
      '<ol start="4"><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li><li>d</li></ol>',
      '<ol start="4"><li><p>a</p></li><li data-indent="1"><p>b</p></li><li data-indent="2"><p>c</p></li><li><p>d</p></li></ol>',
    ],
  ])("%s", (_, html, expected) => {
    const editor = at("<p>|</p>");
    editor.view.pasteHTML(html);
    expect(editor.getHTML().replaceAll(CARET_ANCHOR, "")).toBe(expected);
  });

  it("plain text is a paragraph per line with the marks at the caret", () => {
    const editor = at("<p><strong>|</strong></p>");
    editor.commands.setMark("bold");
    editor.view.pasteText("one\r\ntwo\rthree\nfour");
    expect(editor.getHTML()).toBe(
      "<p><strong>one</strong></p><p><strong>two</strong></p><p><strong>three</strong></p><p><strong>four</strong></p>",
    );
  });
});
