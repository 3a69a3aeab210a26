// A list item's marker is as large as the item's first text; an empty item shows the size about
// to be typed into it.

import { Extension } from "@tiptap/core";
import type { Mark, Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

const fontSizeOf = (marks: readonly Mark[]): string | null =>
  (marks.find((mark) => mark.type.name === "textStyle")?.attrs.fontSize as string | null) ?? null;

function firstText(item: PmNode): PmNode | null {
  let found: PmNode | null = null;
  item.descendants((node) => {
    if (found) return false;
    if (node.isText) found = node;
    return !found;
  });
  return found;
}

function markerSizes(state: EditorState): DecorationSet {
  const decorations: Decoration[] = [];
  const { $from, empty } = state.selection;
  state.doc.descendants((node, pos) => {
    if (node.type.name !== "listItem") return !node.isTextblock;
    const text = firstText(node);
    let size = text ? fontSizeOf(text.marks) : null;
    const caretInside = empty && $from.pos > pos && $from.pos < pos + node.nodeSize;
    if (!text && caretInside && state.storedMarks) size = fontSizeOf(state.storedMarks);
    if (size) {
      decorations.push(
        Decoration.node(pos, pos + node.nodeSize, { style: `--marker-size: ${size}` }),
      );
    }
    return true;
  });
  return DecorationSet.create(state.doc, decorations);
}

export const ListMarkerSize = Extension.create({
  name: "listMarkerSize",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: new PluginKey("listMarkerSize"),
        state: {
          init: (_, state) => markerSizes(state),
          // The caret matters only while marks wait to be typed; a caret move alone keeps the set.
          apply: (tr, sizes, before, state) =>
            tr.docChanged || before.storedMarks || state.storedMarks ? markerSizes(state) : sizes,
        },
        props: {
          decorations(state) {
            return this.getState(state);
          },
        },
      }),
    ];
  },
});
