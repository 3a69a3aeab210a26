// @vitest-environment happy-dom
import { getHTMLFromFragment } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { testEditor } from "../testing.ts";
import { MergeConflicts, conflictCount, mergeInto } from "./merge-conflicts.ts";

const FACTS = {
  mineAt: "2026-03-02T10:00:00.000Z",
  theirsAt: "2026-03-02T11:00:00.000Z",
  by: "desktop",
  theirsBy: "ipad",
};

function merging(mine: string) {
  const counts: number[] = [];
  const editor = testEditor(mine, [MergeConflicts.configure({ onCount: (n) => counts.push(n) })]);
  return {
    editor,
    counts,
    html: () => getHTMLFromFragment(editor.state.doc.content, editor.schema),
  };
}

const barTexts = (dom: HTMLElement, side: string) =>
  [...dom.querySelectorAll(`.merge-bar-${side}`)].map((element) => element.textContent);

const button = (dom: HTMLElement, label: string) =>
  [...dom.querySelectorAll("button")].find(
    (b) => b.textContent === label || b.getAttribute("aria-label") === label,
  )!;

/** A note where both sides put different text between "a" and "c". */
function clashing() {
  const merge = merging("<p>a</p><p>mine</p><p>c</p>");
  const result = mergeInto(
    merge.editor,
    "<p>a</p><p>c</p>",
    "<p>a</p><p>theirs</p><p>c</p>",
    FACTS,
  );
  return { ...merge, result };
}

describe("merging into the editor", () => {
  it("combines edits of different blocks, each with its device's bar", () => {
    const { editor, html } = merging("<p>one here</p><p>two</p><p>three</p>");
    const result = mergeInto(
      editor,
      "<p>one</p><p>two</p><p>three</p>",
      "<p>one</p><p>two</p><p>three there</p>",
      FACTS,
    );
    expect(result).toEqual({
      html: "<p>one here</p><p>two</p><p>three there</p>",
      conflicts: 0,
    });
    expect(html()).toBe(result.html);
    expect(barTexts(editor.view.dom, "mine")).toEqual(["one here"]);
    expect(barTexts(editor.view.dom, "theirs")).toEqual(["three there"]);
    expect(editor.can().undo()).toBe(false);
  });

  it("bars follow later edits", () => {
    const { editor } = merging("<p>one here</p><p>two</p>");
    mergeInto(editor, "<p>one</p><p>two</p>", "<p>one</p><p>two</p>", FACTS);
    editor.commands.insertContentAt(0, "<p>new first</p>");
    expect(barTexts(editor.view.dom, "mine")).toEqual(["one here"]);
  });

  it("leaves a card for text both changed, theirs first, words that differ marked", () => {
    const { editor, result, counts } = clashing();
    expect(result.conflicts).toBe(1);
    expect(result.html).toContain("data-merge-conflict");
    expect(counts.at(-1)).toBe(1);
    const card = editor.view.dom.querySelector(".merge-card")!;
    expect(card.querySelector(".merge-card__title")!.textContent).toBe("Changed on both");
    const versions = [...card.querySelectorAll(".merge-card__version")];
    expect(versions.map((v) => v.querySelector(".merge-card__label")!.textContent)).toEqual([
      "iPad",
      "This computer",
    ]);
    expect(versions.map((v) => v.querySelector(".merge-card__text")!.textContent)).toEqual([
      "theirs",
      "mine",
    ]);
    expect([...card.querySelectorAll("mark")].map((m) => m.textContent)).toEqual([
      "theirs",
      "mine",
    ]);
  });
});

describe("resolving a conflict", () => {
  it.each([
    { keep: "Keep both", html: "<p>a</p><p>theirs</p><p>mine</p><p>c</p>" },
    { keep: "Keep iPad", html: "<p>a</p><p>theirs</p><p>c</p>" },
    { keep: "Keep This computer", html: "<p>a</p><p>mine</p><p>c</p>" },
  ])("$keep puts that text in the card's place", ({ keep, html: expected }) => {
    const { editor, html, counts } = clashing();
    button(editor.view.dom, keep).click();
    expect(html()).toBe(expected);
    expect(counts.at(-1)).toBe(0);
    expect(editor.can().undo()).toBe(false);
  });

  it("a version with nothing leaves an empty paragraph when the card was the only block", () => {
    const { editor, html } = merging("<p>mine</p>");
    mergeInto(editor, "<p>base</p>", "<p>theirs</p>", FACTS);
    const node = editor.state.doc.firstChild!;
    const empty = node.type.create({ ...node.attrs, theirs: "[]" });
    editor.view.dispatch(editor.state.tr.replaceWith(0, node.nodeSize, empty));
    expect(conflictCount(editor.state.doc)).toBe(1);
    button(editor.view.dom, "Keep iPad").click();
    expect(html()).toBe("<p></p>");
  });

  it("joins lists of one kind that meet at the card's edges", () => {
    const { editor, html } = merging(
      "<ul><li><p>x</p></li><li><p>mine</p></li><li><p>y</p></li></ul>",
    );
    mergeInto(
      editor,
      "<ul><li><p>x</p></li><li><p>y</p></li></ul>",
      "<ul><li><p>x</p></li><li><p>theirs</p></li><li><p>y</p></li></ul>",
      FACTS,
    );
    expect(editor.state.doc.childCount).toBe(3);
    button(editor.view.dom, "Keep both").click();
    expect(html()).toBe(
      "<ul><li><p>x</p></li><li><p>theirs</p></li><li><p>mine</p></li><li><p>y</p></li></ul>",
    );
  });

  it("refuses other changes that would take a conflict block away, not other edits", () => {
    const { editor, html } = clashing();
    const before = html();
    editor.commands.selectAll();
    editor.commands.deleteSelection();
    expect(html()).toBe(before);
    editor.commands.insertContentAt(1, "new ");
    expect(html()).toBe(before.replace("<p>a</p>", "<p>new a</p>"));
  });

  it("pasted content loses the conflict blocks it carries", () => {
    const { editor, html } = merging("<p>x</p>");
    editor.commands.setTextSelection(2);
    const conflict =
      '<div data-merge-conflict="" data-mine="[]" data-theirs="[]" data-by="desktop"></div>';
    editor.view.pasteHTML(`<p>one</p>${conflict}<p>two</p>`);
    expect(conflictCount(editor.state.doc)).toBe(0);
    expect(html()).toContain("one");
    expect(html()).toContain("two");
  });
});
