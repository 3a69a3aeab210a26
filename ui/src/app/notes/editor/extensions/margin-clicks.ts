// Pressing the mouse in a page's margins, between pages or on page chrome puts the caret on the
// nearest text of that visual line (Shift extends the selection), and dragging from there moves
// the selection's head the same way: above the sheet to the note's start, below it to the end.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

const INSIDE_PX = 2;

/** The text column in viewport pixels: the sheet's content box, zoom included. */
function textColumn(view: EditorView) {
  const root = view.dom;
  const box = root.getBoundingClientRect();
  const scale = root.offsetWidth > 0 ? box.width / root.offsetWidth : 1;
  const style = getComputedStyle(root);
  const inset = (side: "Left" | "Right") =>
    (parseFloat(style[`border${side}Width`]) + parseFloat(style[`padding${side}`])) * scale;
  return {
    left: box.left + inset("Left"),
    right: box.right - inset("Right"),
    top: box.top,
    bottom: box.bottom,
  };
}

/** The document position for a pointer at (x, y), held to the text column. */
function positionAt(view: EditorView, x: number, y: number): number | null {
  const column = textColumn(view);
  if (y < column.top) return Selection.atStart(view.state.doc).from;
  if (y > column.bottom) return Selection.atEnd(view.state.doc).to;
  const left = Math.min(column.right - INSIDE_PX, Math.max(column.left + INSIDE_PX, x));
  return view.posAtCoords({ left, top: y })?.pos ?? null;
}

function isMargin(view: EditorView, event: MouseEvent): boolean {
  const target = event.target as Element | null;
  if (target === view.dom) return true;
  if (target?.closest(".bp-pages, .bp-header")) return true;
  const column = textColumn(view);
  return event.clientX < column.left || event.clientX > column.right;
}

function select(view: EditorView, head: number, anchor: number) {
  const { doc } = view.state;
  const selection = TextSelection.between(doc.resolve(anchor), doc.resolve(head));
  view.dispatch(view.state.tr.setSelection(selection));
}

export const MarginClicks = Extension.create({
  name: "dragSelectGuard",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("marginClicks"),
        props: {
          handleDOMEvents: {
            mousedown(view, event) {
              if (event.button !== 0 || event.detail > 1 || !isMargin(view, event)) return false;
              const head = positionAt(view, event.clientX, event.clientY);
              if (head === null) return false;
              event.preventDefault();
              const anchor = event.shiftKey ? view.state.selection.anchor : head;
              select(view, head, anchor);
              view.focus();
              const follow = (move: MouseEvent) => {
                const to = positionAt(view, move.clientX, move.clientY);
                if (to !== null) select(view, to, anchor);
              };
              const stop = () => {
                window.removeEventListener("mousemove", follow);
                window.removeEventListener("mouseup", stop);
              };
              window.addEventListener("mousemove", follow);
              window.addEventListener("mouseup", stop);
              return true;
            },
          },
        },
      }),
    ];
  },
});
