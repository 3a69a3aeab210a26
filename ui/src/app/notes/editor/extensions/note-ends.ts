// Mod-ArrowUp and Mod-ArrowDown go to the start and the end of the note; with Shift they extend
// the selection. Going to the start also shows the top of the sheet.

import { Extension, type Editor } from "@tiptap/core";
import { Selection, TextSelection } from "@tiptap/pm/state";

function goTo(editor: Editor, end: boolean, extend: boolean): boolean {
  const { state, view } = editor;
  const target = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc);
  const selection = extend ? TextSelection.between(state.selection.$anchor, target.$head) : target;
  view.dispatch(state.tr.setSelection(selection).scrollIntoView());
  if (!end) scrollToTop(view.dom);
  return true;
}

function scrollToTop(element: HTMLElement) {
  for (let at: HTMLElement | null = element; at; at = at.parentElement) {
    if (at.scrollHeight > at.clientHeight) at.scrollTop = 0;
  }
}

export const NoteEnds = Extension.create({
  name: "noteEnds",
  addKeyboardShortcuts() {
    return {
      "Mod-ArrowUp": ({ editor }) => goTo(editor, false, false),
      "Mod-ArrowDown": ({ editor }) => goTo(editor, true, false),
      "Shift-Mod-ArrowUp": ({ editor }) => goTo(editor, false, true),
      "Shift-Mod-ArrowDown": ({ editor }) => goTo(editor, true, true),
    };
  },
});
