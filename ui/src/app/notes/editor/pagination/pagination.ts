// The paged sheet. Pages are drawn with decorations only, so the document holds no page breaks:
// floating breakers at each page's foot push the lines that would cross them onto the next page.
// Each page's floats sit shortly before the band that starts that page (page-anchors.ts).

import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { MIN_PAGES } from "./geometry.ts";
import {
  isolateBlocks,
  isolatedBlocksPlugin,
  topLevelBlocks,
  type Band,
} from "./isolated-blocks.ts";
import {
  mapAnchors,
  placeAnchors,
  resizeAnchors,
  sameAnchors,
  type PlacedBlock,
} from "./page-anchors.ts";
import { countPages, pagesToDraw, type SheetLayout } from "./page-count.ts";
import "./pagination.css";

export const MAX_REDRAWS = 20;

export interface PaginationOptions {
  /** The fewest pages to draw (the saved page count, ink); read at every count. */
  minimumPages: () => number;
  /** Told the pages drawn each time the layout settles after a change. */
  onSettled: (pages: number, afterChange: boolean) => void;
  /** Lays the blocks no break band reaches out each on its own (isolated-blocks.ts). */
  isolateBlocks: boolean;
}

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    trovekPagination: {
      /** Draws at least `pages` pages. */
      setMinimumPages: (pages: number) => ReturnType;
    };
  }
}

interface PaginationState {
  pages: number;
  minimum: number;
  /** Per page, first to last, the document position its floats sit at (page-anchors.ts). */
  anchors: number[];
  blocks: DecorationSet;
}

export const paginationKey = new PluginKey<PaginationState>("trovekPagination");

// The view asks for decorations on every update, a caret move too; they are made once per state.
const drawn = new WeakMap<PaginationState, DecorationSet>();

// Empty text blocks and the empty lines of code and after hard breaks must step over a seam
// whole, the way a typed line does.
function blockDecorations(doc: PmNode): DecorationSet {
  const decorations: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (node.content.size === 0) {
      decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: "bp-empty" }));
      return false;
    }
    if (node.type.name === "codeBlock") {
      let offset = 0;
      for (const line of node.textContent.split("\n")) {
        if (line === "") decorations.push(lineFiller(pos + 1 + offset, "bp-code-gap", "\u00a0"));
        offset += line.length + 1;
      }
      return false;
    }
    node.forEach((child, childOffset) => {
      if (child.type.name === "hardBreak") {
        decorations.push(lineFiller(pos + 1 + childOffset + child.nodeSize, "bp-br", ""));
      }
    });
    return false;
  });
  return DecorationSet.create(doc, decorations);
}

// An unselectable line filler: a no-break space in an empty line of code, or a full-width line
// after a hard break.
function lineFiller(pos: number, className: string, text: string): Decoration {
  return Decoration.widget(
    pos,
    () => {
      const filler = document.createElement("span");
      filler.className = className;
      filler.contentEditable = "false";
      filler.textContent = text;
      return filler;
    },
    { side: -1, ignoreSelection: true, key: className },
  );
}

function band(className: string): HTMLElement {
  const element = document.createElement("div");
  element.className = className;
  return element;
}

// The floats of the pages `first` to `last` (from 1), sitting together at one anchor.
function pagesWidget(anchor: number, first: number, last: number, pages: number): Decoration {
  return Decoration.widget(
    anchor,
    () => {
      const container = band("bp-pages");
      container.contentEditable = "false";
      for (let page = first; page <= last; page++) {
        const pageBreak = band("bp-page-break");
        pageBreak.classList.toggle("bp-first-page", page === 1);
        pageBreak.classList.toggle("bp-last-page", page === pages);
        const breaker = band("bp-breaker");
        breaker.append(band("bp-footer"), band("bp-seam"), band("bp-header"));
        pageBreak.append(band("bp-page"), breaker);
        container.append(pageBreak);
      }
      return container;
    },
    {
      side: -2,
      key: `bp-pages-${first}-${last}${last === pages ? "-end" : ""}`,
      ignoreSelection: true,
    },
  );
}

function pageWidgets({ anchors, pages }: PaginationState): Decoration[] {
  const widgets: Decoration[] = [];
  let first = 1;
  for (let page = 1; page <= pages; page++) {
    if (anchors[page] !== anchors[page - 1]) {
      widgets.push(pagesWidget(anchors[page - 1]!, first, page, pages));
      first = page + 1;
    }
  }
  return widgets;
}

const firstHeader = Decoration.widget(
  0,
  () => {
    const header = band("bp-header bp-first-header");
    header.contentEditable = "false";
    return header;
  },
  { side: -1, key: "bp-first-header", ignoreSelection: true },
);

/**
 * The sheet's box on screen, a client y in unzoomed sheet pixels from its content's top, and
 * back.
 */
export function sheetFrame(root: HTMLElement) {
  const box = root.getBoundingClientRect();
  const scale = root.offsetHeight > 0 ? box.height / root.offsetHeight : 1;
  const toSheet = (clientY: number) => (clientY - box.top) / scale - root.clientTop;
  const toClient = (sheetY: number) => box.top + (sheetY + root.clientTop) * scale;
  return { box, scale, toSheet, toClient };
}

/** The drawn breakers, first to last, in unzoomed sheet pixels from the content's top. */
function breakerBands(root: HTMLElement, toSheet: (clientY: number) => number): Band[] {
  return [...root.querySelectorAll(":scope > .bp-pages .bp-breaker")].map((breaker) => {
    const box = breaker.getBoundingClientRect();
    return { top: toSheet(box.top), bottom: toSheet(box.bottom) };
  });
}

/** Where the text and the breakers lie, in unzoomed sheet pixels from the content's top. */
export function measureSheet(root: HTMLElement): SheetLayout {
  const at = sheetFrame(root).toSheet;
  let last = root.lastElementChild;
  while (last && last.matches(".bp-pages, .bp-first-header")) last = last.previousElementSibling;
  const bands = breakerBands(root, at);
  return {
    textBottom: last ? at(last.getBoundingClientRect().bottom) : 0,
    breakerTops: bands.map((band) => band.top),
    lastBreakerBottom: bands.at(-1)?.bottom ?? 0,
  };
}

class PaginationView {
  private frame = 0;
  private redraws = 0;
  private countedDoc: PmNode | null = null;
  private changedSinceSettled = false;
  private gaveUp = false;
  // The layout the isolated blocks were last checked against (the document and the pages
  // drawn), and the first document position whose layout may have moved since: all of it after
  // new pages or a resize (an image loaded, fonts arrived).
  private isolatedFor: { doc: PmNode; pages: number } | null = null;
  private movedFrom = 0;
  private readonly resize = new ResizeObserver(() => {
    this.movedFrom = 0;
    this.schedule();
  });

  constructor(
    private readonly view: EditorView,
    private readonly options: PaginationOptions,
  ) {
    view.dom.classList.add("bp-paged");
    this.resize.observe(view.dom);
    this.schedule();
  }

  update(view: EditorView, previous: EditorState) {
    if (view.state.doc !== previous.doc) {
      const from = previous.doc.content.findDiffStart(view.state.doc.content);
      if (from !== null) {
        this.changedSinceSettled = true;
        this.movedFrom = Math.min(this.movedFrom, from);
      }
    }
    this.schedule();
  }

  private schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.count();
    });
  }

  private isolate() {
    if (!this.options.isolateBlocks) return;
    const { doc } = this.view.state;
    const pages = paginationKey.getState(this.view.state)!.pages;
    const same = this.isolatedFor?.doc === doc && this.isolatedFor.pages === pages;
    if (same && this.movedFrom === Infinity) return;
    const from = this.isolatedFor?.pages === pages ? this.movedFrom : 0;
    isolateBlocks(this.view, breakerBands(this.view.dom, sheetFrame(this.view.dom).toSheet), from);
    this.isolatedFor = { doc, pages };
    this.movedFrom = Infinity;
  }

  /** Moves each page's floats to its anchor; the breakers just measured lie where these were. */
  private place(breakerTops: number[]) {
    const blocks: PlacedBlock[] = topLevelBlocks(this.view).map((block) => ({
      from: block.from,
      top: block.dom.offsetTop,
    }));
    if (blocks.length === 0) return;
    const { anchors } = paginationKey.getState(this.view.state)!;
    const wanted = placeAnchors(anchors, breakerTops, blocks);
    if (!sameAnchors(wanted, anchors)) {
      this.view.dispatch(this.view.state.tr.setMeta(paginationKey, { anchors: wanted }));
    }
  }

  private count() {
    this.place(measureSheet(this.view.dom).breakerTops);
    this.isolate();
    const { state } = this.view;
    const drawn = paginationKey.getState(state)!.pages;
    const minimum = Math.max(this.options.minimumPages(), paginationKey.getState(state)!.minimum);
    const layout = measureSheet(this.view.dom);
    const counted = countPages(layout);
    const wanted = pagesToDraw(counted, minimum);
    if (state.doc !== this.countedDoc) {
      this.countedDoc = state.doc;
      this.redraws = 0;
      this.gaveUp = false;
    }
    if (wanted !== drawn) {
      if (this.gaveUp) return;
      if (this.redraws >= MAX_REDRAWS) {
        this.gaveUp = true;
        console.warn(
          `Pagination did not settle after ${MAX_REDRAWS} redraws: ${drawn} pages drawn, ${counted} counted`,
        );
        return;
      }
      this.redraws++;
      this.view.dispatch(state.tr.setMeta(paginationKey, { pages: wanted }));
      // The new breakers are laid out before this frame is painted too.
      this.isolate();
      return;
    }
    this.settled(drawn, layout);
  }

  private settled(pages: number, layout: SheetLayout) {
    this.view.dom.style.minHeight = `${Math.ceil(layout.lastBreakerBottom) + 2}px`;
    this.options.onSettled(pages, this.changedSinceSettled);
    this.changedSinceSettled = false;
  }

  destroy() {
    cancelAnimationFrame(this.frame);
    this.resize.disconnect();
    this.view.dom.classList.remove("bp-paged");
  }
}

export const TrovekPagination = Extension.create<PaginationOptions>({
  name: "trovekPagination",

  addOptions() {
    return { minimumPages: () => MIN_PAGES, onSettled: () => {}, isolateBlocks: false };
  },

  addCommands() {
    return {
      setMinimumPages:
        (pages) =>
        ({ tr, dispatch }) => {
          dispatch?.(tr.setMeta(paginationKey, { minimum: pages }));
          return true;
        },
    };
  },

  addProseMirrorPlugins() {
    const options = this.options;
    return [
      new Plugin<PaginationState>({
        key: paginationKey,
        state: {
          init: (_, state) => {
            const pages = Math.max(MIN_PAGES, options.minimumPages());
            return {
              pages,
              minimum: MIN_PAGES,
              anchors: resizeAnchors([], pages),
              blocks: blockDecorations(state.doc),
            };
          },
          apply: (tr: Transaction, value) => {
            const meta = tr.getMeta(paginationKey) as Partial<PaginationState> | undefined;
            if (!meta && !tr.docChanged) return value;
            const next = { ...value, ...meta };
            if (tr.docChanged) {
              next.blocks = blockDecorations(tr.doc);
              next.anchors = mapAnchors(next.anchors, tr.mapping, tr.doc);
            }
            if (next.anchors.length !== next.pages) {
              next.anchors = resizeAnchors(next.anchors, next.pages);
            }
            return next;
          },
        },
        props: {
          decorations(state) {
            const paged = paginationKey.getState(state)!;
            let set = drawn.get(paged);
            if (!set) {
              set = paged.blocks.add(state.doc, [...pageWidgets(paged), firstHeader]);
              drawn.set(paged, set);
            }
            return set;
          },
        },
        view: (view) => new PaginationView(view, options),
      }),
      ...(options.isolateBlocks ? [isolatedBlocksPlugin()] : []),
    ];
  },
});
