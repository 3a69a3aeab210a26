// Flat lists: markers drawn from the items' levels, lists that meet at the caret joined, an
// ordered list that comes to follow another one continuing its numbers, and the clipboard's
// nested lists on the way out and in.

import { Extension } from "@tiptap/core";
import { DOMSerializer, type Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { listMarkers } from "./list-markers.ts";
import { flattenLists, nestLists } from "./nested-lists.ts";
import "./lists.css";

const LIST_TYPES = ["bulletList", "orderedList"];

function markerDecorations(doc: PmNode): DecorationSet {
  const decorations: Decoration[] = [];
  for (const [pos, marker] of listMarkers(doc)) {
    const item = doc.nodeAt(pos)!;
    decorations.push(
      Decoration.node(pos, pos + item.nodeSize, {
        "data-marker": marker,
        style: `--list-indent: ${item.attrs.indent as number}`,
      }),
    );
  }
  return DecorationSet.create(doc, decorations);
}

/** Joins the list at the caret with a list of the same type right before or after it. */
function joinAtCaret(state: EditorState, tr: Transaction) {
  const { $from } = state.selection;
  for (let depth = 1; depth <= $from.depth; depth++) {
    if (!LIST_TYPES.includes($from.node(depth).type.name)) continue;
    const type = $from.node(depth).type;
    const after = $from.after(depth);
    if (state.doc.resolve(after).nodeAfter?.type === type) tr.join(after);
    const before = $from.before(depth);
    if (state.doc.resolve(before).nodeBefore?.type === type) tr.join(before);
    return;
  }
}

/** An ordered list right after another one goes on counting from it. */
function continueFollowingLists(tr: Transaction) {
  const check = (parent: PmNode, start: number) => {
    let previous: PmNode | null = null;
    parent.forEach((child, offset) => {
      if (
        child.type.name === "orderedList" &&
        previous?.type.name === "orderedList" &&
        !child.attrs.continues
      ) {
        tr.setNodeAttribute(start + offset, "continues", true);
      }
      previous = child;
    });
  };
  check(tr.doc, 0);
  tr.doc.descendants((node, pos) => {
    if (node.isTextblock) return false;
    check(node, pos + 1);
    return true;
  });
}

export const FlatLists = Extension.create({
  name: "flatLists",
  addProseMirrorPlugins() {
    const base = DOMSerializer.fromSchema(this.editor.schema);
    const serializer = Object.assign(Object.create(base) as DOMSerializer, {
      serializeFragment: (...args: Parameters<DOMSerializer["serializeFragment"]>) => {
        const dom = base.serializeFragment(...args);
        nestLists(dom as DocumentFragment);
        return dom;
      },
    });
    return [
      new Plugin<DecorationSet>({
        key: new PluginKey("flatLists"),
        state: {
          init: (_, state) => markerDecorations(state.doc),
          apply: (tr, markers) => (tr.docChanged ? markerDecorations(tr.doc) : markers),
        },
        props: {
          decorations(state) {
            return this.getState(state);
          },
          clipboardSerializer: serializer,
          transformPastedHTML: flattenLists,
        },
        appendTransaction(transactions, _, state) {
          const recorded = transactions.some(
            (tr) => tr.docChanged && tr.getMeta("addToHistory") !== false,
          );
          if (!recorded) return null;
          const tr = state.tr;
          joinAtCaret(state, tr);
          continueFollowingLists(tr);
          return tr.docChanged ? tr : null;
        },
      }),
    ];
  },
});
