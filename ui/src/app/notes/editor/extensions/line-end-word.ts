// A double click past the end of a line's text lands at the block's end, where the platform would
// select nothing: it selects the block's last word instead.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";

const LAST_WORD = /[\p{L}\p{N}_']+$/u;

export const LineEndWord = Extension.create({
  name: "lineEndWord",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("lineEndWord"),
        props: {
          handleDoubleClick(view, pos) {
            const $pos = view.state.doc.resolve(pos);
            if (!$pos.parent.isTextblock || $pos.pos !== $pos.end()) return false;
            const word = LAST_WORD.exec($pos.parent.textContent)?.[0];
            if (!word) return false;
            const selection = TextSelection.create(view.state.doc, pos - word.length, pos);
            view.dispatch(view.state.tr.setSelection(selection));
            return true;
          },
        },
      }),
    ];
  },
});
