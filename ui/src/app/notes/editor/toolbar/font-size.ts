// The font size field: what it shows for the selection, what typing keeps, and applying a size.

import type { Editor } from "@tiptap/core";
import type { Mark, Node as PmNode } from "@tiptap/pm/model";
import type { EditorState } from "@tiptap/pm/state";
import { MAX_FONT_SIZE_PT, MIN_FONT_SIZE_PT } from "../schema/options.ts";

// The sheet's own sizes in px (note-editor.css): text, headings by level, code.
const BLOCK_PX: Record<string, number> = { paragraph: 16, codeBlock: 14 };
const HEADING_PX: Record<number, number> = { 1: 18, 2: 15, 3: 13 };

const points = (px: number) => Math.round(px * 0.75);

function blockDefault(block: PmNode): number {
  if (block.type.name === "heading") return points(HEADING_PX[block.attrs.level as number] ?? 16);
  return points(BLOCK_PX[block.type.name] ?? 16);
}

function markedSize(marks: readonly Mark[]): number | null {
  const size = marks.find((m) => m.type.name === "textStyle")?.attrs.fontSize as string | undefined;
  return size ? Number.parseInt(size, 10) : null;
}

/** The size shown for the selection, in points; "--" when a range mixes sizes. */
export function selectionSize(state: EditorState): string {
  const { $from, empty, from, to } = state.selection;
  if (empty) {
    const size = markedSize(state.storedMarks ?? $from.marks());
    return String(size ?? blockDefault($from.parent));
  }
  const sizes = new Set<number>();
  state.doc.nodesBetween(from, to, (node, _pos, parent) => {
    if (node.isText) sizes.add(markedSize(node.marks) ?? blockDefault(parent!));
    return true;
  });
  return sizes.size === 1 ? String([...sizes][0]) : "--";
}

/** What the field keeps of typed text: digits only, at most three. */
export function typedSize(text: string): string {
  return text.replace(/\D/g, "").slice(0, 3);
}

/** Applies a size in points; headings in the selection become paragraphs first. */
export function applyFontSize(editor: Editor, size: number): boolean {
  if (!Number.isInteger(size) || size < MIN_FONT_SIZE_PT || size > MAX_FONT_SIZE_PT) return false;
  return editor
    .chain()
    .command(({ tr, state }) => {
      const { from, to } = state.selection;
      state.doc.nodesBetween(from, to, (node, pos) => {
        if (node.type.name === "heading") {
          tr.setNodeMarkup(pos, state.schema.nodes.paragraph, {
            textAlign: node.attrs.textAlign,
            lineHeight: node.attrs.lineHeight,
          });
        }
        return !node.isTextblock;
      });
      return true;
    })
    .setFontSize(`${size}pt`)
    .run();
}
