// An empty note keeps one U+FEFF in the caret's block, so the line has a height and keeps the
// marks typed into it; it goes as soon as there is other text. Neither step is undoable.

import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import { CARET_ANCHOR } from "../content.ts";

const SHORT = 64;

/** The document's text when it has only a few characters, else null. */
function shortText(doc: PmNode): string | null {
  let text = "";
  doc.descendants((node) => {
    if (text.length > SHORT) return false;
    if (node.isText) text += node.text;
    return true;
  });
  return text.length > SHORT ? null : text;
}

export const CaretAnchor = Extension.create({
  name: "caretAnchor",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("caretAnchor"),
        appendTransaction(transactions, before, state) {
          if (!transactions.some((tr) => tr.docChanged)) return null;
          // The whole text is read only while it is short: a long note has an anchor only when
          // it was short and anchored a moment ago (a long paste into an empty note).
          const text =
            shortText(state.doc) ??
            (shortText(before.doc)?.includes(CARET_ANCHOR) ? state.doc.textContent : null);
          if (text === "") {
            const { $from } = state.selection;
            if (!$from.parent.isTextblock) return null;
            for (let depth = $from.depth; depth > 0; depth--) {
              if ($from.node(depth).type.name === "listItem") return null;
            }
            const start = $from.start();
            const tr = state.tr.insertText(CARET_ANCHOR, start);
            return tr
              .setSelection(TextSelection.create(tr.doc, start))
              .setMeta("addToHistory", false);
          }
          if (text !== null && text.length > 1 && text.includes(CARET_ANCHOR)) {
            let found = -1;
            state.doc.descendants((node, pos) => {
              if (found >= 0) return false;
              const at = node.isText ? node.text!.indexOf(CARET_ANCHOR) : -1;
              if (at >= 0) found = pos + at;
              return found < 0;
            });
            return state.tr.delete(found, found + 1).setMeta("addToHistory", false);
          }
          return null;
        },
      }),
    ];
  },
});
