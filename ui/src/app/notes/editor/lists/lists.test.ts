// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { noteBehaviours } from "../note-extensions.ts";
import { editorAt, testEditor } from "../testing.ts";
import { listMarkers } from "./list-markers.ts";
import { flattenLists, nestLists } from "./nested-lists.ts";

const markers = (html: string) => [...listMarkers(testEditor(html).state.doc).values()];
const li = (indent: number, text = "x") =>
  indent ? `<li data-indent="${indent}"><p>${text}</p></li>` : `<li><p>${text}</p></li>`;

describe("drawn list markers", () => {
  it.each<[string, string, string[]]>([
    ["an ordered list counts from 1", `<ol>${li(0)}${li(0)}${li(0)}</ol>`, ["1.", "2.", "3."]],
    ["from its start", `<ol start="7">${li(0)}${li(0)}</ol>`, ["7.", "8."]],
    [
      "each level on its own, restarting after a shallower item",
      `<ol>${li(0)}${li(1)}${li(1)}${li(2)}${li(1)}${li(0)}${li(1)}</ol>`,
      ["1.", "a.", "b.", "i.", "c.", "2.", "a."],
    ],
    ["levels cycle their styles", `<ol>${li(3)}${li(4)}${li(5)}</ol>`, ["1.", "a.", "i."]],
    [
      "a continued list goes on from the previous ordered one",
      `<ol start="3">${li(0)}${li(1)}${li(0)}</ol><p>p</p><ul>${li(0)}</ul><ol data-continues="">${li(0)}</ol>`,
      ["3.", "a.", "4.", "•", "5."],
    ],
    ["a list not continued starts again", `<ol>${li(0)}</ol><ol>${li(0)}</ol>`, ["1.", "1."]],
    ["bullets by level", `<ul>${li(0)}${li(1)}${li(2)}${li(3)}</ul>`, ["•", "◦", "▪", "•"]],
    ["large numbers", `<ol start="27">${li(1)}</ol><ol start="49">${li(2)}</ol>`, ["a.", "i."]],
  ])("%s", (_, html, expected) => expect(markers(html)).toEqual(expected));

  it("are as large as the item's first text, or the size waiting in an empty item", () => {
    const editor = editorAt(
      `<ul><li><p><span style="font-size: 20pt">big</span></p></li><li><p>|</p></li></ul><p>after</p>`,
      noteBehaviours(),
    );
    const sizes = () =>
      [...editor.view.dom.querySelectorAll("li")].map((e) =>
        (e as HTMLElement).style.getPropertyValue("--marker-size"),
      );
    expect(sizes()).toEqual(["20pt", ""]);
    editor.commands.setFontSize("14pt");
    expect(sizes()).toEqual(["20pt", "14pt"]);
    // The caret leaves the empty item: the waiting size goes with it.
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    expect(sizes()).toEqual(["20pt", ""]);
  });

  it("reach the items as an attribute", () => {
    const root = testEditor(`<ol>${li(0)}${li(1)}</ol>`, noteBehaviours()).view.dom;
    expect([...root.querySelectorAll("li")].map((e) => e.getAttribute("data-marker"))).toEqual([
      "1.",
      "a.",
    ]);
  });
});

describe("the clipboard's nested lists", () => {
  const nested = (html: string) => {
    const template = document.createElement("template");
    template.innerHTML = html;
    nestLists(template.content);
    return template.innerHTML;
  };

  it.each<[string, string, string]>([
    [
      "indented items nest in the item before them",
      `<ol>${li(0, "a")}${li(1, "b")}${li(2, "c")}${li(0, "d")}</ol>`,
      '<ol style="list-style-type: decimal;"><li><p>a</p><ol style="list-style-type: lower-alpha;"><li><p>b</p><ol style="list-style-type: lower-roman;"><li><p>c</p></li></ol></li></ol></li><li><p>d</p></li></ol>',
    ],
    [
      "an item deeper than the one before gets a holder",
      `<ul>${li(1, "a")}</ul>`,
      '<ul style="list-style-type: disc;"><li style="list-style-type: none;"><ul style="list-style-type: circle;"><li><p>a</p></li></ul></li></ul>',
    ],
    ["flat lists without indents stay as they are", `<ul>${li(0)}</ul>`, `<ul>${li(0)}</ul>`],
  ])("%s", (_, html, expected) => expect(nested(html)).toBe(expected));

  it.each([
    `<ol start="5">${li(0, "a")}${li(1, "b")}${li(2, "c")}${li(1, "d")}${li(0, "e")}</ol>`,
    `<ul>${li(0, "a")}${li(2, "b")}${li(0, "c")}</ul>`,
  ])("copied and pasted back, %s comes back the same", (html) => {
    const editor = testEditor("<p></p>", noteBehaviours());
    editor.view.pasteHTML(nested(html));
    expect(editor.getHTML().replaceAll("\uFEFF", "")).toBe(html);
  });

  it("pasting keeps indents past 8 at 8", () => {
    let html = "<p>x</p>";
    for (let i = 0; i < 10; i++) html = `<ul><li>${html}</li></ul>`;
    expect(
      flattenLists(html)
        .match(/data-indent="(\d+)"/g)
        ?.at(-1),
    ).toBe('data-indent="8"');
  });

  it("copying from the editor gives nested lists", () => {
    const editor = editorAt(`<ol><li><p>[a</p></li>${li(1, "b]")}</ol>`, noteBehaviours());
    const serializer = editor.view.someProp("clipboardSerializer")!;
    const holder = document.createElement("div");
    holder.append(serializer.serializeFragment(editor.state.selection.content().content));
    expect(holder.innerHTML).toContain(
      '<ol style="list-style-type: lower-alpha;"><li><p>b</p></li></ol>',
    );
  });
});

describe("lists meeting", () => {
  it("join when they meet at the caret", () => {
    const editor = editorAt(
      `<ul>${li(0, "a")}</ul><p>|</p><ul>${li(0, "b")}</ul>`,
      noteBehaviours(),
    );
    editor.commands.toggleBulletList();
    expect(editor.getHTML()).toBe(`<ul>${li(0, "a")}<li><p></p></li>${li(0, "b")}</ul>`);
  });

  it("a second ordered list continues when the paragraph between goes away from the caret", () => {
    const editor = editorAt(
      `<ol>${li(0, "a")}</ol><p>x</p><ol>${li(0, "b")}</ol><p>|</p>`,
      noteBehaviours(),
    );
    const start = editor.state.doc.child(0).nodeSize;
    editor.commands.deleteRange({ from: start, to: start + editor.state.doc.child(1).nodeSize });
    expect(editor.getHTML()).toBe(
      `<ol>${li(0, "a")}</ol><ol data-continues="">${li(0, "b")}</ol><p></p>`,
    );
    expect(markers(editor.getHTML())).toEqual(["1.", "2."]);
  });
});
