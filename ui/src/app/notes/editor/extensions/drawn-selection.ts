// The sheet draws its own caret and selection: the platform's caret sits on the glyph box of
// whichever side of a soft wrap it likes and its selection paints ragged boxes. The caret here
// takes the next character's box at a wrap; the selection is one band per line, as tall as the
// line.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import "./drawn-selection.css";

/** A gap up to this tall between two lines' bands (a paragraph's margin) is closed. */
const GAP_PX = 10;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Caret height: the glyph box, unless missing or much taller than the text (then 1.15 em). */
export function caretBox(rect: Box, fontSize: number): Box {
  if (rect.height > 0 && rect.height <= 1.3 * fontSize) return rect;
  const height = 1.15 * fontSize;
  return { ...rect, top: rect.top + (rect.height - height) / 2, height };
}

/**
 * A selection's rectangles as one band per line, each as tall as its line, the small gaps
 * between one line's band and the next closed.
 */
export function bands(rects: Box[], lineHeight: (top: number) => number): Box[] {
  const lines: Box[] = [];
  for (const rect of [...rects].sort((a, b) => a.top - b.top || a.left - b.left)) {
    if (rect.width <= 0) continue;
    const middle = rect.top + rect.height / 2;
    const line = lines.find((b) => middle > b.top && middle < b.top + b.height);
    if (line) {
      const right = Math.max(line.left + line.width, rect.left + rect.width);
      line.left = Math.min(line.left, rect.left);
      line.width = right - line.left;
      continue;
    }
    const height = lineHeight(rect.top);
    lines.push({ left: rect.left, top: middle - height / 2, width: rect.width, height });
  }
  lines.forEach((band, i) => {
    const next = lines[i + 1];
    const gap = next ? next.top - (band.top + band.height) : 0;
    if (gap > 0 && gap <= GAP_PX) band.height += gap;
  });
  return lines;
}

class SelectionLayer {
  private readonly layer = document.createElement("div");
  private readonly caret = document.createElement("div");
  private pressed = false;
  private readonly release = () => {
    this.pressed = false;
    this.draw();
  };

  constructor(private readonly view: EditorView) {
    this.layer.className = "notes-selection-layer";
    this.caret.className = "notes-caret";
    this.layer.append(this.caret);
    const holder = view.dom.parentElement!;
    holder.style.position = "relative";
    holder.append(this.layer);
    view.dom.classList.add("notes-drawn-selection");
    view.dom.addEventListener("mousedown", this.press);
    window.addEventListener("mouseup", this.release);
    view.dom.addEventListener("focus", this.redraw);
    view.dom.addEventListener("blur", this.redraw);
    this.draw();
  }

  private readonly press = () => {
    this.pressed = true;
    this.draw();
  };

  private readonly redraw = () => requestAnimationFrame(() => this.draw());

  update() {
    this.draw();
  }

  private draw() {
    const { view } = this;
    const holder = this.layer.parentElement!;
    const frame = holder.getBoundingClientRect();
    const scale = holder.offsetWidth > 0 ? frame.width / holder.offsetWidth : 1;
    const local = (r: Box): Box => ({
      left: (r.left - frame.left) / scale,
      top: (r.top - frame.top) / scale,
      width: r.width / scale,
      height: r.height / scale,
    });
    this.layer.querySelectorAll(".notes-selection-band").forEach((band) => band.remove());
    const { selection } = view.state;
    const focused = view.hasFocus();
    this.caret.hidden = !focused || this.pressed || !selection.empty;
    if (!this.caret.hidden) this.placeCaret(local);
    if (!selection.empty) this.paintBands(local);
  }

  private placeCaret(local: (r: Box) => Box) {
    const { view } = this;
    const head = view.state.selection.head;
    let coords;
    try {
      coords = view.coordsAtPos(head, 1);
    } catch {
      this.caret.hidden = true;
      return;
    }
    const { node } = view.domAtPos(head);
    const element = node instanceof Element ? node : node.parentElement!;
    const fontSize = parseFloat(getComputedStyle(element).fontSize) || 16;
    const box = caretBox(
      { left: coords.left, top: coords.top, width: 0, height: coords.bottom - coords.top },
      fontSize,
    );
    const at = local(box);
    Object.assign(this.caret.style, {
      left: `${at.left}px`,
      top: `${at.top}px`,
      height: `${at.height}px`,
    });
    // Restart the blink so the caret shows at once where it moved to.
    this.caret.classList.remove("notes-caret-moved");
    void this.caret.offsetWidth;
    this.caret.classList.add("notes-caret-moved");
  }

  private paintBands(local: (r: Box) => Box) {
    const { view } = this;
    const { from, to } = view.state.selection;
    const start = view.domAtPos(from);
    const end = view.domAtPos(to);
    const range = document.createRange();
    if (typeof range.getClientRects !== "function") return;
    try {
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
    } catch {
      return;
    }
    const lineHeight = (top: number) => {
      const at = view.posAtCoords({
        left: view.dom.getBoundingClientRect().left + 100,
        top: top + 2,
      });
      const { node } = view.domAtPos(at?.pos ?? from);
      const element = node instanceof Element ? node : node.parentElement!;
      return parseFloat(getComputedStyle(element).lineHeight) || 27.2;
    };
    // Text boxes only: a range's own rectangles include whole blocks it holds.
    const rects: Box[] = [];
    // Only the range's own subtree can hold its text; a whole note is not walked per drag step.
    const common = range.commonAncestorContainer;
    const root = common.nodeType === Node.TEXT_NODE ? common.parentNode! : common;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (!range.intersectsNode(text)) continue;
      const part = document.createRange();
      part.setStart(text, text === range.startContainer ? range.startOffset : 0);
      part.setEnd(text, text === range.endContainer ? range.endOffset : text.nodeValue!.length);
      for (const r of part.getClientRects()) {
        rects.push({ left: r.left, top: r.top, width: r.width, height: r.height });
      }
    }
    // A selected empty last paragraph has no text to cover: it gets a stub a quarter em wide.
    const last = view.state.doc.lastChild;
    if (
      last?.type.name === "paragraph" &&
      last.content.size === 0 &&
      to >= view.state.doc.content.size - 1
    ) {
      const block = view.nodeDOM(view.state.doc.content.size - last.nodeSize) as HTMLElement | null;
      if (block) {
        const box = block.getBoundingClientRect();
        const fontSize = parseFloat(getComputedStyle(block).fontSize) || 16;
        rects.push({ left: box.left, top: box.top, width: fontSize / 4, height: box.height });
      }
    }
    for (const band of bands(rects, lineHeight)) {
      const element = document.createElement("div");
      element.className = "notes-selection-band";
      const at = local(band);
      Object.assign(element.style, {
        left: `${at.left}px`,
        top: `${at.top}px`,
        width: `${at.width}px`,
        height: `${at.height}px`,
      });
      this.layer.append(element);
    }
  }

  destroy() {
    this.view.dom.removeEventListener("mousedown", this.press);
    window.removeEventListener("mouseup", this.release);
    this.view.dom.removeEventListener("focus", this.redraw);
    this.view.dom.removeEventListener("blur", this.redraw);
    this.view.dom.classList.remove("notes-drawn-selection");
    this.layer.remove();
  }
}

export const DrawnSelection = Extension.create({
  name: "drawnSelection",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("drawnSelection"),
        view: (view) => new SelectionLayer(view),
      }),
    ];
  },
});
