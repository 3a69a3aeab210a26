// Editors for tests: a note's schema on a detached element, loaded the way the note editor loads.

import { Editor, getHTMLFromFragment, type AnyExtension } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { onTestFinished } from "vitest";
import { htmlToLoad } from "./content.ts";
import { noteSchemaExtensions } from "./schema/note-schema.ts";
import { NOTE_PARSE_OPTIONS } from "./schema/parse-options.ts";

/** Destroyed when its test ends, so no timer of its view outlives the test's document. */
export function testEditor(html: string, extensions: AnyExtension[] = []): Editor {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: [...noteSchemaExtensions(), ...extensions],
    content: htmlToLoad(html),
    parseOptions: NOTE_PARSE_OPTIONS,
  });
  onTestFinished(() => editor.destroy());
  return editor;
}

/**
 * An editor whose selection is marked in its HTML: "|" for a caret, "[" and "]" for a range.
 * The marks are taken out of the text (outside the history).
 */
export function editorAt(html: string, extensions: AnyExtension[] = []): Editor {
  const editor = testEditor(html, extensions);
  const marks: number[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (!node.isText) return;
    [...node.text!].forEach((char, i) => {
      if ("|[]".includes(char)) marks.push(pos + i);
    });
  });
  const tr = editor.state.tr.setMeta("addToHistory", false);
  for (const at of [...marks].reverse()) tr.delete(at, at + 1);
  const [from, to] = marks.map((at, i) => at - i);
  tr.setSelection(TextSelection.create(tr.doc, from!, to ?? from));
  editor.view.dispatch(tr);
  return editor;
}

/** The editor's HTML with its selection marked the way `editorAt` reads it. */
export function markedHtml(editor: Editor): string {
  const { from, to, empty } = editor.state.selection;
  const tr = editor.state.tr;
  if (empty) tr.insertText("|", from);
  else tr.insertText("]", to).insertText("[", from);
  return getHTMLFromFragment(tr.doc.content, editor.schema);
}

/** Presses a key (written as the keymaps write it, "Shift-Mod-ArrowUp") in the editor. */
export function press(editor: Editor, name: string): boolean {
  const keys = name.split(/-(?!$)/);
  const key = keys.at(-1)!;
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: keys.includes("Mod") || keys.includes("Ctrl"),
    altKey: keys.includes("Alt"),
    shiftKey: keys.includes("Shift"),
    bubbles: true,
    cancelable: true,
  });
  return editor.view.someProp("handleKeyDown", (f) => f(editor.view, event)) ?? false;
}
