// Top-level blocks that no break band reaches are laid out each in a formatting context of its
// own (class `bp-isolated`). The breakers are floats at the start of the sheet; a block in the
// flow beside them is one that floats might reach, so a browser may lay every such block out
// again after any edit above it (WebKit does, for the whole note, on each keystroke). A block
// that is isolated is only moved. A block a band crosses has to stay in the flow, where its lines
// step over the band one by one: isolated, it would jump whole to the next page.

import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";

export const ISOLATED = "bp-isolated";

const isolatedKey = new PluginKey<DecorationSet>("trovekIsolatedBlocks");

/** A page's break band (footer, seam and next header) in sheet pixels. */
export interface Band {
  top: number;
  bottom: number;
}

/**
 * An isolated block that a band would cross is pushed below the band, and a block pushed there
 * may carry its top margin (a heading's is the largest, up to about 25 px): a block starting this
 * close under a band counts as one the band reaches.
 */
const BELOW_BAND = 32;

/** Rounds of taking the class off pushed blocks before giving up and taking it off all. */
const MAX_ROUNDS = 6;

export function isolatedBlocksPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: isolatedKey,
    state: {
      init: () => DecorationSet.empty,
      // Between an edit and the next check the marks ride along with their blocks; the check,
      // before the edit is painted, puts them right.
      apply: (tr, set) =>
        (tr.getMeta(isolatedKey) as DecorationSet | undefined) ??
        (tr.docChanged ? set.map(tr.mapping, tr.doc) : set),
    },
    props: { decorations: (state) => isolatedKey.getState(state) },
  });
}

interface Block {
  from: number;
  node: PmNode;
  dom: HTMLElement;
}

// Tables and leaf blocks (images, dividers) already lie outside the flow of lines.
function isolatable(node: PmNode): boolean {
  return !node.isAtom && node.type.spec.tableRole !== "table";
}

/** The document's top-level blocks with their elements; none when the two do not line up. */
function topLevelBlocks(view: EditorView): Block[] {
  // The view's own record of the node each element draws; widgets among them draw none.
  const drawn = [...view.dom.children].filter(
    (element): element is HTMLElement =>
      (element as { pmViewDesc?: { node?: PmNode } }).pmViewDesc?.node !== undefined,
  );
  const { doc } = view.state;
  if (drawn.length !== doc.childCount) return [];
  const blocks: Block[] = [];
  doc.forEach((node, from, index) => blocks.push({ from, node, dom: drawn[index]! }));
  return blocks;
}

/**
 * Whether [top, bottom] is reached by any of `bands` (sorted, sheet pixels); `start` is the
 * first band not yet wholly above the blocks already asked about, as blocks come in order.
 */
function reached(top: number, bottom: number, bands: Band[], start: { index: number }): boolean {
  while (start.index < bands.length && bands[start.index]!.bottom + BELOW_BAND < top) {
    start.index++;
  }
  const band = bands[start.index];
  return band !== undefined && band.top <= bottom;
}

function setIsolated(view: EditorView, blocks: Block[]) {
  const set = DecorationSet.create(
    view.state.doc,
    blocks.map((b) => Decoration.node(b.from, b.from + b.node.nodeSize, { class: ISOLATED })),
  );
  view.dispatch(view.state.tr.setMeta(isolatedKey, set));
}

const sameBlocks = (a: Block[], b: Block[]) =>
  a.length === b.length && a.every((block, i) => block.dom === b[i]!.dom);

/**
 * Puts the class on exactly the top-level blocks no band reaches, as laid out now. Run before
 * paint: an isolated block that an edit made reach a band lies pushed below it, and loses the
 * class before anyone sees it there.
 */
export function isolateBlocks(view: EditorView, bands: Band[], toSheet: (y: number) => number) {
  for (let round = 0; round < MAX_ROUNDS; round++) {
    const isolated: Block[] = [];
    const away: Block[] = [];
    let pushed = false;
    const start = { index: 0 };
    for (const block of topLevelBlocks(view)) {
      const has = block.dom.classList.contains(ISOLATED);
      if (has) isolated.push(block);
      if (!isolatable(block.node)) continue;
      const box = block.dom.getBoundingClientRect();
      if (!reached(toSheet(box.top), toSheet(box.bottom), bands, start)) away.push(block);
      else if (has) pushed = true;
    }
    if (pushed) {
      // The layout below a pushed block is not the note's: only take the class off, and look
      // again at the layout that gives.
      const clear = new Set(away);
      setIsolated(
        view,
        isolated.filter((b) => clear.has(b)),
      );
      continue;
    }
    // Isolating a block that lies clear of the bands leaves every line where it is.
    if (!sameBlocks(isolated, away)) setIsolated(view, away);
    return;
  }
  setIsolated(view, []);
}
