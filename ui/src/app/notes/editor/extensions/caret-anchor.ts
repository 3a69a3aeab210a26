// An empty note keeps one U+FEFF in the caret's block, so the line has a height and keeps the
// marks typed into it; it goes as soon as there is other text. Neither step is undoable.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import { CARET_ANCHOR } from "../content.ts";

export const CaretAnchor = Extension.create({
  name: "caretAnchor",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("caretAnchor"),
        appendTransaction(transactions, _, state) {
          if (!transactions.some((tr) => tr.docChanged)) return null;
          const text = state.doc.textContent;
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
          if (text.length > 1 && text.includes(CARET_ANCHOR)) {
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
