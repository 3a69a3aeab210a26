// Lists are flat: an item's `indent` is its nesting level. Tab and Shift-Tab on an item's first
// line change the level of every selected item; Backspace at the start of an indented item and
// Enter in an empty one step it back by one.

import { Extension, type Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import type { EditorState } from "@tiptap/pm/state";
import { MAX_LIST_INDENT } from "../schema/options.ts";
import { removeTab } from "../extensions/note-tab.ts";

interface SelectedItem {
  node: PmNode;
  pos: number;
}

function selectedItems(state: EditorState): SelectedItem[] {
  const items: SelectedItem[] = [];
  const { from, to } = state.selection;
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "listItem") items.push({ node, pos });
    return !node.isTextblock;
  });
  return items;
}

/** The item holding the caret, when the caret is in the item's first block. */
function itemAtCaret(state: EditorState): { item: PmNode; pos: number; depth: number } | null {
  const { $from } = state.selection;
  const depth = $from.depth - 1;
  if (depth < 1 || $from.node(depth).type.name !== "listItem") return null;
  if ($from.index(depth) !== 0) return null;
  return { item: $from.node(depth), pos: $from.before(depth), depth };
}

// The first visual line: a long first paragraph wraps, and only its first line re-indents.
function onFirstLine(editor: Editor): boolean {
  const { state, view } = editor;
  const { $from } = state.selection;
  if (state.selection.from !== state.selection.to) return true;
  try {
    return view.coordsAtPos($from.pos).top - view.coordsAtPos($from.start()).top < 2;
  } catch {
    return true;
  }
}

function shift(editor: Editor, by: 1 | -1): boolean {
  const { state, view } = editor;
  const tr = state.tr;
  for (const { node, pos } of selectedItems(state)) {
    const indent = Math.min(MAX_LIST_INDENT, Math.max(0, (node.attrs.indent as number) + by));
    if (indent !== node.attrs.indent) tr.setNodeAttribute(pos, "indent", indent);
  }
  if (!tr.docChanged) return false;
  view.dispatch(tr);
  return true;
}

function inNestedList(state: EditorState): boolean {
  const { $from } = state.selection;
  let lists = 0;
  for (let depth = $from.depth; depth > 0; depth--) {
    if (["bulletList", "orderedList"].includes($from.node(depth).type.name)) lists++;
  }
  return lists > 1;
}

export const ListIndent = Extension.create({
  name: "listIndent",
  priority: 200,
  addKeyboardShortcuts() {
    return {
      Tab: ({ editor }) => {
        const { state } = editor;
        if (
          !selectedItems(state).length ||
          state.selection.$from.parent.type.name === "codeBlock"
        ) {
          return false;
        }
        if (state.selection.empty && !(itemAtCaret(state) && onFirstLine(editor))) return false;
        shift(editor, 1);
        return true;
      },
      "Shift-Tab": ({ editor }) => {
        const { state } = editor;
        if (
          !selectedItems(state).length ||
          state.selection.$from.parent.type.name === "codeBlock"
        ) {
          return false;
        }
        if (state.selection.empty && !(itemAtCaret(state) && onFirstLine(editor))) {
          return removeTab(editor);
        }
        if (shift(editor, -1)) return true;
        if (inNestedList(state)) editor.commands.liftListItem("listItem");
        return true;
      },
      Backspace: ({ editor }) => {
        const { state } = editor;
        const at = itemAtCaret(state);
        const { $from, empty } = state.selection;
        if (!at || !empty || $from.parentOffset !== 0 || at.item.attrs.indent === 0) return false;
        editor.view.dispatch(state.tr.setNodeAttribute(at.pos, "indent", at.item.attrs.indent - 1));
        return true;
      },
      Enter: ({ editor }) => {
        const { state } = editor;
        const at = itemAtCaret(state);
        if (!at || !state.selection.empty || at.item.attrs.indent === 0) return false;
        if (at.item.childCount !== 1 || at.item.textContent !== "") return false;
        editor.view.dispatch(state.tr.setNodeAttribute(at.pos, "indent", at.item.attrs.indent - 1));
        return true;
      },
    };
  },
});
