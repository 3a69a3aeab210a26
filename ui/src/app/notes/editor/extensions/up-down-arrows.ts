// Up and Down move the caret by the lines as they are drawn: over soft wraps, through code, and
// across the seams between pages (where the browser's own movement stops at the floats that make
// the page breaks), keeping the column where the moves began until the selection changes in any
// other way. Shift extends the selection. In table cells the browser's movement stays.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { intoText } from "../pagination/geometry.ts";
import { sheetFrame } from "../pagination/pagination.ts";

/** The goal column, in unzoomed sheet pixels from its left edge; null until a move sets it. */
const goalKey = new PluginKey<number | null>("upDownArrows");

/** How far apart, in sheet pixels, the probes for the next line are taken. */
const PROBE_STEP = 3;
/** Probes before giving up: more than a page and a seam of empty space. */
const MAX_PROBES = 800;

function inTableCell(view: EditorView): boolean {
  const { $head } = view.state.selection;
  for (let depth = $head.depth; depth > 0; depth--) {
    const name = $head.node(depth).type.name;
    if (name === "tableCell" || name === "tableHeader") return true;
  }
  return false;
}

/**
 * The position on the next drawn line in `direction` at the goal column, or the note's start or
 * end when there is no line that way.
 */
function nextLine(view: EditorView, direction: 1 | -1, goal: number): number {
  const { head } = view.state.selection;
  const here = view.coordsAtPos(head);
  const frame = sheetFrame(view.dom);
  const end =
    direction > 0 ? Selection.atEnd(view.state.doc).to : Selection.atStart(view.state.doc).from;
  const left = frame.box.left + goal * frame.scale;

  let y = frame.toSheet(direction > 0 ? here.bottom : here.top) + direction;
  for (let probe = 0; probe < MAX_PROBES; probe++) {
    y = intoText(y, direction);
    const clientY = frame.toClient(y);
    if (clientY < frame.box.top || clientY > frame.box.bottom) return end;
    const found = view.posAtCoords({ left, top: clientY });
    if (found) {
      // A probe between blocks answers a block's edge: only a line the probe lies on counts,
      // and only one wholly past this line's middle in the direction of the move.
      const at = view.coordsAtPos(found.pos);
      const onIt = clientY >= at.top && clientY <= at.bottom;
      const middle = (here.top + here.bottom) / 2;
      if (onIt && (direction > 0 ? at.top > middle : at.bottom < middle)) return found.pos;
    }
    y += direction * PROBE_STEP;
  }
  return end;
}

function move(view: EditorView, direction: 1 | -1, extend: boolean): boolean {
  const { selection } = view.state;
  // A sheet that is not laid out (a hidden tab) has no drawn lines to move by.
  if (!(selection instanceof TextSelection) || inTableCell(view) || view.dom.offsetHeight === 0)
    return false;
  const frame = sheetFrame(view.dom);
  const goal =
    goalKey.getState(view.state) ??
    (view.coordsAtPos(selection.head).left - frame.box.left) / frame.scale;
  const head = nextLine(view, direction, goal);
  const { doc } = view.state;
  const anchor = extend ? selection.anchor : head;
  const moved = TextSelection.between(doc.resolve(anchor), doc.resolve(head));
  view.dispatch(view.state.tr.setSelection(moved).setMeta(goalKey, goal).scrollIntoView());
  return true;
}

export const UpDownArrows = Extension.create({
  name: "upDownArrows",
  addProseMirrorPlugins() {
    return [
      new Plugin<number | null>({
        key: goalKey,
        state: {
          init: () => null,
          // The goal lasts while only these moves change the selection.
          apply(tr, goal) {
            const set = tr.getMeta(goalKey) as number | undefined;
            if (set !== undefined) return set;
            return tr.selectionSet || tr.docChanged ? null : goal;
          },
        },
      }),
    ];
  },
  addKeyboardShortcuts() {
    const key = (direction: 1 | -1, extend: boolean) => () =>
      move(this.editor.view, direction, extend);
    return {
      ArrowUp: key(-1, false),
      ArrowDown: key(1, false),
      "Shift-ArrowUp": key(-1, true),
      "Shift-ArrowDown": key(1, true),
    };
  },
});
