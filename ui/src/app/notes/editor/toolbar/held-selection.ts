// While the font size field has the focus the sheet's selection is not drawn by the platform;
// the held selection paints it (class `notes-held-selection`) until the field lets go.

import { Extension, type Editor } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

const heldKey = new PluginKey<boolean>("heldSelection");

export function holdSelection(editor: Editor, held: boolean) {
  editor.view.dispatch(editor.state.tr.setMeta(heldKey, held));
}

export const HeldSelection = Extension.create({
  name: "heldSelection",
  addProseMirrorPlugins() {
    return [
      new Plugin<boolean>({
        key: heldKey,
        state: {
          init: () => false,
          apply: (tr, held) => (tr.getMeta(heldKey) as boolean | undefined) ?? held,
        },
        props: {
          decorations(state) {
            const { from, to, empty } = state.selection;
            if (!this.getState(state) || empty) return null;
            return DecorationSet.create(state.doc, [
              Decoration.inline(from, to, { class: "notes-held-selection" }),
            ]);
          },
        },
      }),
    ];
  },
});
