// A click below the text (on the sheet, above the last page's foot) arms a caret on the line it
// points to; typing, pasting, Enter or Tab then fill the lines up to it with empty paragraphs.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection, TextSelection } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { measureSheet, sheetFrame } from "../pagination/pagination.ts";
import "./click-to-type.css";

export const MAX_LINES = 400;
const CORRECTIONS = 3;

interface Pending {
  /** Empty paragraphs to add. */
  lines: number;
  /** Top of the clicked line, in sheet pixels from the content's top. */
  top: number;
  height: number;
}

const clickKey = new PluginKey<Pending | null>("clickToType");

interface LineRhythm {
  lineHeight: number;
  gap: number;
}

/**
 * The line a click at `y` points to below text ending at `textBottom`, stepping a line and a
 * paragraph gap at a time and stepping over the page breaks: its number (from 1) and its top.
 */
export function lineAt(
  y: number,
  textBottom: number,
  breakers: [number, number][],
  { lineHeight, gap }: LineRhythm,
): { lines: number; top: number } | null {
  let top = textBottom + gap;
  let found: { lines: number; top: number } | null = null;
  for (let line = 1; line <= MAX_LINES; line++) {
    const crossing = breakers.find(([from, to]) => top < to && top + lineHeight > from);
    if (crossing) top = crossing[1];
    if (top > y) break;
    found = { lines: line, top };
    top += lineHeight + gap;
  }
  return found;
}

function sheetGeometry(view: EditorView) {
  const root = view.dom;
  const frame = sheetFrame(root);
  const style = getComputedStyle(root);
  const first = root.querySelector(":scope > p");
  const rhythm: LineRhythm = {
    lineHeight: parseFloat(style.lineHeight) || 27.2,
    gap: first ? parseFloat(getComputedStyle(first).marginBottom) || 8 : 8,
  };
  const breakers = [...root.querySelectorAll(":scope > .bp-pages .bp-breaker")].map((b) => {
    const r = b.getBoundingClientRect();
    return [frame.toSheet(r.top), frame.toSheet(r.bottom)] as [number, number];
  });
  return { ...frame, rhythm, breakers };
}

function caretWidget(end: number, pending: Pending): Decoration {
  return Decoration.widget(
    end,
    () => {
      const caret = document.createElement("span");
      caret.className = "notes-pending-caret";
      caret.style.top = `${pending.top}px`;
      caret.style.height = `${pending.height}px`;
      return caret;
    },
    { key: `pending-${pending.top}`, ignoreSelection: true },
  );
}

/** Adds the pending lines as empty paragraphs and moves the caret to the last one. */
function fill(view: EditorView, pending: Pending) {
  const { state } = view;
  const marks = state.storedMarks ?? state.selection.$head.marks();
  const paragraph = state.schema.nodes.paragraph!;
  const tr = state.tr.setMeta(clickKey, null);
  let lines = pending.lines;
  for (let i = 0; i < lines; i++) tr.insert(tr.doc.content.size, paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, tr.doc.content.size - 1)).setStoredMarks(marks);
  view.dispatch(tr);
  // Blocks of other heights make the drawn rhythm inexact: nudge until the caret's line is the
  // clicked one.
  for (let round = 0; round < CORRECTIONS; round++) {
    const { toSheet, rhythm } = sheetGeometry(view);
    const caretTop = toSheet(view.coordsAtPos(view.state.selection.head).top);
    const off = Math.round((pending.top - caretTop) / (rhythm.lineHeight + rhythm.gap));
    if (off === 0 || lines + off < 1) return;
    const next = view.state.tr;
    const end = next.doc.content.size;
    if (off > 0)
      for (let i = 0; i < off; i++) next.insert(next.doc.content.size, paragraph.create());
    else next.delete(end - 2 * -off, end);
    lines += off;
    next
      .setSelection(TextSelection.create(next.doc, next.doc.content.size - 1))
      .setStoredMarks(marks);
    view.dispatch(next);
  }
}

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "CapsLock"]);

export const ClickToType = Extension.create({
  name: "clickToType",
  addProseMirrorPlugins() {
    return [
      new Plugin<Pending | null>({
        key: clickKey,
        state: {
          init: () => null,
          apply(tr, pending) {
            const meta = tr.getMeta(clickKey) as Pending | null | undefined;
            if (meta !== undefined) return meta;
            return tr.docChanged || tr.selectionSet ? null : pending;
          },
        },
        props: {
          decorations(state) {
            const pending = clickKey.getState(state);
            return pending
              ? DecorationSet.create(state.doc, [caretWidget(state.doc.content.size, pending)])
              : null;
          },
          handleDOMEvents: {
            mousedown(view, event) {
              if (event.button !== 0 || event.shiftKey || event.detail > 1) return false;
              const sheet = sheetGeometry(view);
              const layout = measureSheet(view.dom);
              const y = sheet.toSheet(event.clientY);
              const lastFoot = layout.breakerTops.at(-1) ?? Number.POSITIVE_INFINITY;
              if (y <= layout.textBottom || y >= lastFoot) return false;
              if (event.clientX < sheet.box.left || event.clientX > sheet.box.right) return false;
              const line = lineAt(y, layout.textBottom, sheet.breakers, sheet.rhythm);
              if (!line) return false;
              event.preventDefault();
              const pending: Pending = { ...line, height: sheet.rhythm.lineHeight };
              const end = Selection.atEnd(view.state.doc);
              view.dispatch(view.state.tr.setSelection(end).setMeta(clickKey, pending));
              view.focus();
              return true;
            },
            blur(view) {
              if (clickKey.getState(view.state))
                view.dispatch(view.state.tr.setMeta(clickKey, null));
              return false;
            },
          },
          handleKeyDown(view, event) {
            const pending = clickKey.getState(view.state);
            if (!pending || MODIFIERS.has(event.key)) return false;
            if (event.key === "Backspace" || event.key === "Escape") {
              view.dispatch(view.state.tr.setMeta(clickKey, null));
              return true;
            }
            // Typing, Enter and Tab land on the clicked line; the key then does what it does.
            const typing =
              event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
            if (typing || event.key === "Enter" || event.key === "Tab") fill(view, pending);
            else view.dispatch(view.state.tr.setMeta(clickKey, null));
            return false;
          },
          handlePaste(view) {
            const pending = clickKey.getState(view.state);
            if (pending) fill(view, pending);
            return false;
          },
        },
      }),
    ];
  },
});
