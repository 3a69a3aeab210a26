// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { editorAt } from "../testing.ts";
import { EmptySelectionStub } from "./empty-selection-stub.ts";

const marked = (html: string, focused = true) => {
  const editor = editorAt(html, [EmptySelectionStub]);
  if (focused) editor.view.dom.dispatchEvent(new FocusEvent("focus"));
  return [...editor.view.dom.querySelectorAll(".notes-selected-empty")].map((e) => e.tagName);
};

describe("empty lines in an embedded sheet's selection", () => {
  it.each<[string, string, string[]]>([
    ["empty paragraphs and headings inside", "<p>[a</p><p></p><h2></h2><p>b]</p>", ["P", "H2"]],
    ["not an empty code block", "<p>[a</p><pre><code></code></pre><p>b]</p>", []],
    ["not past the selection", "<p>[a]</p><p></p>", []],
    ["not for a caret", "<p>a|</p><p></p>", []],
  ])("are marked: %s", (_, html, tags) => expect(marked(html)).toEqual(tags));

  it("only while the sheet has the focus", () => {
    expect(marked("<p>[a</p><p></p><p>b]</p>", false)).toEqual([]);
  });
});
