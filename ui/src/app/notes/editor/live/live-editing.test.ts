// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { getHTMLFromFragment } from "@tiptap/core";
import { editorAt, markedHtml } from "../testing.ts";
import { LeaseGuard } from "./lease-guard.ts";
import { replaceHtml } from "./remote-content.ts";

/** An editor whose lease answers what the test says, counting the questions. */
function guarded(html: string, allowed: boolean) {
  // Placing the test's selection is a change of the document too: it is let through.
  const lease = { allowed: true, asked: 0 };
  const editor = editorAt(html, [
    LeaseGuard.configure({
      allow: () => {
        lease.asked += 1;
        return lease.allowed;
      },
    }),
  ]);
  Object.assign(lease, { allowed, asked: 0 });
  return { editor, lease };
}

const html = (editor: ReturnType<typeof editorAt>) =>
  getHTMLFromFragment(editor.state.doc.content, editor.schema);

describe("the lease guard", () => {
  it.each([
    { case: "typing", change: (e: ReturnType<typeof editorAt>) => e.commands.insertContent("x") },
    { case: "a format", change: (e: ReturnType<typeof editorAt>) => e.commands.setBold?.() },
    {
      case: "a deletion",
      change: (e: ReturnType<typeof editorAt>) => e.commands.deleteSelection(),
    },
  ])("drops $case while refused and lets it through when allowed", ({ change }) => {
    const refused = guarded("<p>a[b]c</p>", false);
    change(refused.editor);
    expect(html(refused.editor)).toBe("<p>abc</p>");
    expect(refused.lease.asked).toBeGreaterThan(0);

    const allowed = guarded("<p>a[b]c</p>", true);
    change(allowed.editor);
    expect(html(allowed.editor)).not.toBe("<p>abc</p>");
  });

  it("does not ask for a move of the caret", () => {
    const { editor, lease } = guarded("<p>a|bc</p>", false);
    editor.commands.setTextSelection(3);
    expect(lease.asked).toBe(0);
    expect(markedHtml(editor)).toBe("<p>ab|c</p>");
  });

  it("cancels typing input while refused", () => {
    const { editor } = guarded("<p>a|</p>", false);
    const typing = new InputEvent("beforeinput", {
      inputType: "insertText",
      data: "x",
      cancelable: true,
    });
    editor.view.dom.dispatchEvent(typing);
    expect(typing.defaultPrevented).toBe(true);
  });
});

describe("text from elsewhere", () => {
  it("passes a refusing lease without asking it and stays out of the undo history", () => {
    const { editor, lease } = guarded("<p>one|</p><p>two</p>", false);
    expect(replaceHtml(editor, "<p>one</p><p>two and more</p>")).toBe(true);
    expect(html(editor)).toBe("<p>one</p><p>two and more</p>");
    expect(lease.asked).toBe(0);
    expect(editor.can().undo()).toBe(false);
  });

  it("changes nothing when the text is the same", () => {
    const { editor } = guarded("<p>same|</p>", true);
    expect(replaceHtml(editor, "<p>same</p>")).toBe(false);
  });

  it.each([
    {
      case: "text added after the caret",
      before: "<p>ab|c</p>",
      after: "<p>abcd</p>",
      marked: "<p>ab|cd</p>",
    },
    {
      case: "text added before the caret",
      before: "<p>ab|c</p>",
      after: "<p>xxabc</p>",
      marked: "<p>xxab|c</p>",
    },
    {
      case: "a paragraph added above",
      before: "<p>one</p><p>t|wo</p>",
      after: "<p>zero</p><p>one</p><p>two</p>",
      marked: "<p>zero</p><p>one</p><p>t|wo</p>",
    },
    {
      case: "a repeated letter typed",
      before: "<p>aa|a</p>",
      after: "<p>aaaa</p>",
      marked: "<p>aa|aa</p>",
    },
    {
      case: "a paragraph removed below",
      before: "<p>o|ne</p><p>two</p>",
      after: "<p>one</p>",
      marked: "<p>o|ne</p>",
    },
    {
      case: "a word replaced around a selection",
      before: "<p>a [b] c</p>",
      after: "<p>z a b c</p>",
      marked: "<p>z a [b] c</p>",
    },
  ])("keeps the caret of a reader: $case", ({ before, after, marked }) => {
    const { editor } = guarded(before, false);
    replaceHtml(editor, after);
    expect(html(editor)).toBe(after);
    expect(markedHtml(editor)).toBe(marked);
  });
});
