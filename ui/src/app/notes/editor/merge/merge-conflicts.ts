// Merged text in the editor: bars beside the blocks each device changed, a card for every
// conflict block, and the guard that keeps conflict blocks until a card's button resolves them.

import { Extension, type Editor, type JSONContent } from "@tiptap/core";
import { Fragment, Slice, type Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { canJoin } from "@tiptap/pm/transform";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { withoutAnchors } from "../content.ts";
import type { MergeFacts } from "../editor-props.ts";
import { isRemote } from "../live/lease-guard.ts";
import { parseNote, replaceDocument } from "../live/remote-content.ts";
import { MergeCardView } from "./merge-card.ts";
import "./merge.css";
import { CONFLICT_TYPE, mergeBlocks, type UnitSide } from "./merge-blocks.ts";

const barsKey = new PluginKey<DecorationSet>("mergeBars");
/** Marks the change a card's button makes: the one change allowed to remove a conflict block. */
const keepKey = new PluginKey("mergeKeep");

const LIST_TYPES = new Set(["bulletList", "orderedList"]);

/** Conflict blocks of a document; they sit at the top level. */
export function conflictCount(doc: PmNode): number {
  let count = 0;
  doc.forEach((node) => {
    if (node.type.name === CONFLICT_TYPE) count += 1;
  });
  return count;
}

/** A bar beside each top-level block or list item taken from one side. */
function bars(doc: PmNode, sides: readonly UnitSide[]): DecorationSet {
  const decorations: Decoration[] = [];
  let unit = 0;
  const mark = (from: number, node: PmNode) => {
    const side = sides[unit++];
    if (side === "mine" || side === "theirs") {
      decorations.push(
        Decoration.node(from, from + node.nodeSize, { class: `merge-bar merge-bar-${side}` }),
      );
    }
  };
  doc.forEach((node, offset) => {
    if (!LIST_TYPES.has(node.type.name)) return mark(offset, node);
    node.forEach((item, itemOffset) => mark(offset + 1 + itemOffset, item));
  });
  return DecorationSet.create(doc, decorations);
}

/** Removes conflict blocks from pasted content, wherever they sit in it. */
function withoutConflicts(fragment: Fragment): Fragment {
  const kept: PmNode[] = [];
  fragment.forEach((node) => {
    if (node.type.name === CONFLICT_TYPE) return;
    kept.push(node.isLeaf ? node : node.copy(withoutConflicts(node.content)));
  });
  return Fragment.from(kept);
}

/** Puts the chosen blocks in the conflict block's place; lists meeting at its edges join. */
function keepBlocks(editor: Editor, getPos: () => number | undefined, blocks: JSONContent[]) {
  const at = getPos();
  if (at === undefined) return;
  const { state } = editor;
  const conflict = state.doc.nodeAt(at);
  if (!conflict || conflict.type.name !== CONFLICT_TYPE) return;
  let nodes = blocks.map((block) => state.schema.nodeFromJSON(block));
  if (nodes.length === 0 && state.doc.childCount === 1) {
    nodes = [state.schema.nodes.paragraph!.create()];
  }
  const tr = state.tr.replaceWith(at, at + conflict.nodeSize, nodes);
  // Every edge of the kept blocks, far ones first so the near ones' positions still hold.
  const edges = [at];
  for (const node of nodes) edges.push(edges.at(-1)! + node.nodeSize);
  for (const edge of edges.reverse()) {
    const $edge = tr.doc.resolve(edge);
    const [before, after] = [$edge.nodeBefore, $edge.nodeAfter];
    if (before && after && LIST_TYPES.has(before.type.name) && before.type === after.type) {
      if (canJoin(tr.doc, edge)) tr.join(edge);
    }
  }
  editor.view.dispatch(tr.setMeta(keepKey, true).setMeta("addToHistory", false));
}

export interface MergeConflictsOptions {
  /** Told the number of conflict blocks whenever it changes. */
  onCount: (count: number) => void;
}

export const MergeConflicts = Extension.create<MergeConflictsOptions>({
  name: "mergeConflicts",
  addOptions: () => ({ onCount: () => {} }),
  addProseMirrorPlugins() {
    const editor = this.editor;
    const { onCount } = this.options;
    let told = -1;
    const tell = (state: EditorState) => {
      const count = conflictCount(state.doc);
      if (count !== told) onCount((told = count));
    };
    return [
      new Plugin<DecorationSet>({
        key: barsKey,
        state: {
          init: () => DecorationSet.empty,
          apply: (tr, set) => {
            const sides = tr.getMeta(barsKey) as UnitSide[] | undefined;
            return sides ? bars(tr.doc, sides) : set.map(tr.mapping, tr.doc);
          },
        },
        filterTransaction: (tr, state) =>
          !tr.docChanged ||
          isRemote(tr) ||
          !!tr.getMeta(keepKey) ||
          conflictCount(tr.doc) >= conflictCount(state.doc),
        view: (view) => {
          tell(view.state);
          return { update: (changed) => tell(changed.state) };
        },
        props: {
          decorations: (state) => barsKey.getState(state),
          transformPasted: (slice) =>
            new Slice(withoutConflicts(slice.content), slice.openStart, slice.openEnd),
          nodeViews: {
            [CONFLICT_TYPE]: (node, _view, getPos) =>
              new MergeCardView(node, (blocks) => keepBlocks(editor, getPos, blocks)),
          },
        },
      }),
    ];
  },
});

/**
 * Merges the editor's document with the other side's text from their base, loads the result
 * by replacing what differs and marks each block's side with a bar.
 */
export function mergeInto(
  editor: Editor,
  base: string,
  theirs: string,
  facts: MergeFacts,
): { html: string; conflicts: number } {
  const json = (html: string) => parseNote(editor, html).toJSON().content ?? [];
  const mine = editor.state.doc.toJSON().content ?? [];
  const merged = mergeBlocks(json(base), mine, json(theirs), facts);
  replaceDocument(editor, editor.schema.nodeFromJSON(merged.doc));
  // The mapped selection of a caret is still a caret.
  editor.view.dispatch(
    editor.state.tr.setMeta(barsKey, merged.sides).setMeta("addToHistory", false),
  );
  return { html: withoutAnchors(editor.getHTML()), conflicts: merged.conflicts };
}
