// @vitest-environment happy-dom
import type { Editor } from "@tiptap/core";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { CARET_ANCHOR, htmlToLoad } from "./content.ts";
import { NoteEditor } from "./NoteEditor.tsx";
import { testEditor } from "./testing.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const letters = (html: string) => {
  const page = document.createElement("template");
  page.innerHTML = html;
  return (page.content.textContent ?? "").replaceAll(CARET_ANCHOR, "").replace(/\s+/g, "");
};

describe("loading a note", () => {
  it.each<[string, string, string]>([
    ["nothing", "", `<p>${CARET_ANCHOR}</p>`],
    ["empty paragraphs", "<p></p><p></p>", `<p>${CARET_ANCHOR}</p>`],
    ["a saved anchor alone", `<p>${CARET_ANCHOR}</p>`, `<p>${CARET_ANCHOR}</p>`],
    ["a space", "<p> </p>", "<p> </p>"],
    ["an image only", '<img src="https://x.test/a.png">', '<img src="https://x.test/a.png">'],
    ["a divider only", "<hr>", "<hr>"],
    ["text", "<p>a</p>", "<p>a</p>"],
  ])("%s", (_, html, loaded) => expect(htmlToLoad(html)).toBe(loaded));

  it("keeps tabs, runs of spaces and line breaks of code as they were", () => {
    const html = "<p>a\t\tb   c</p><pre><code>x\n\n  y</code></pre>";
    expect(testEditor(html).getHTML()).toBe(html);
  });

  it.each([
    ["unclosed tags", "<p>one <b>bold<p>two <i>three"],
    ["bare text and line breaks", "first line\nsecond line<br>third"],
    ["old wrappers", '<div><font color="red">red</font><center>mid</center></div>'],
    ["items without a list", "<li>orphan</li><li>another</li>"],
    ["a table without a body", "<table><tr><td>a</td><td>b<tr><td>c"],
    ["nested lists without items", "<ul><ul><li>deep</li></ul><li>flat</li></ul>"],
    ["headings inside links", '<a href="https://x.test"><h2>Title</h2></a><p>after</p>'],
    ["unknown attributes", '<p data-x="1" align="center" class="k">text</p>'],
  ])("%s open and save again without losing text", (_, html) => {
    const saved = testEditor(html).getHTML();
    expect(letters(saved)).toBe(letters(html));
    expect(testEditor(saved).getHTML()).toBe(saved);
  });
});

describe("the change callback", () => {
  it("is told the HTML without caret anchors after every change", () => {
    const onChange = vi.fn();
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    act(() =>
      root.render(
        <NoteEditor
          noteId="n1"
          initialHtml=""
          onChange={onChange}
          pageCount={0}
          savePageCount={() => Promise.resolve()}
          active
        />,
      ),
    );
    const editor = (container.querySelector(".ProseMirror") as HTMLElement & { editor: Editor })
      .editor;
    expect(editor.getHTML()).toBe(`<p>${CARET_ANCHOR}</p>`);
    expect(onChange).not.toHaveBeenCalled();
    act(() => editor.commands.insertContentAt(1, "hello"));
    expect(onChange).toHaveBeenLastCalledWith("<p>hello</p>");
    act(() => editor.commands.setContent("<p>a</p><p>b</p>", { emitUpdate: true }));
    expect(onChange).toHaveBeenLastCalledWith("<p>a</p><p>b</p>");
    // Emptying the note puts the anchor back in a change of its own, which is not told.
    const told = onChange.mock.calls.length;
    act(() => editor.commands.setContent("<p></p>", { emitUpdate: true }));
    expect(editor.getHTML()).toBe(`<p>${CARET_ANCHOR}</p>`);
    expect(onChange.mock.calls.slice(told)).toEqual([["<p></p>"]]);
    act(() => root.unmount());
  });
});
