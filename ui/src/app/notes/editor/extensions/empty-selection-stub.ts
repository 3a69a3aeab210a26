// Embedded in another app's view, an empty line inside a selection paints nothing of its own:
// empty paragraphs and headings wholly inside the selection are marked while the sheet has the
// focus, so they show as selected.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

const stubKey = new PluginKey<boolean>("emptySelectionStub");

export const EmptySelectionStub = Extension.create({
  name: "emptySelectionStub",
  addProseMirrorPlugins() {
    return [
      new Plugin<boolean>({
        key: stubKey,
        state: {
          init: () => false,
          apply: (tr, focused) => (tr.getMeta(stubKey) as boolean | undefined) ?? focused,
        },
        props: {
          decorations(state) {
            const { from, to, empty } = state.selection;
            if (!this.getState(state) || empty) return null;
            const marks: Decoration[] = [];
            state.doc.nodesBetween(from, to, (node, pos) => {
              if (!node.isTextblock) return true;
              const inside = pos >= from - 1 && pos + node.nodeSize <= to + 1;
              const named = node.type.name === "paragraph" || node.type.name === "heading";
              if (named && node.content.size === 0 && inside) {
                marks.push(
                  Decoration.node(pos, pos + node.nodeSize, { class: "notes-selected-empty" }),
                );
              }
              return false;
            });
            return DecorationSet.create(state.doc, marks);
          },
          handleDOMEvents: {
            focus: (view) => {
              view.dispatch(view.state.tr.setMeta(stubKey, true));
              return false;
            },
            blur: (view) => {
              view.dispatch(view.state.tr.setMeta(stubKey, false));
              return false;
            },
          },
        },
      }),
    ];
  },
});
