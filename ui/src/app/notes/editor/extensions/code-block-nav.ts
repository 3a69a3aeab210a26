// A code block at the very top of a note would leave no line above it to type in: ArrowUp at its
// start makes one.

import { Extension } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";

export const CodeBlockNav = Extension.create({
  name: "codeBlockNav",
  addKeyboardShortcuts() {
    return {
      ArrowUp: ({ editor }) => {
        const { state, view } = editor;
        const { $from, empty } = state.selection;
        const first = state.doc.firstChild;
        if (!empty || first?.type.name !== "codeBlock" || $from.pos !== 1) return false;
        const tr = state.tr.insert(0, state.schema.nodes.paragraph!.create());
        view.dispatch(tr.setSelection(TextSelection.create(tr.doc, 1)).scrollIntoView());
        return true;
      },
    };
  },
});
