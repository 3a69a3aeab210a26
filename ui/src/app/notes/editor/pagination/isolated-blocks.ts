// Top-level blocks that no break band reaches are laid out each in a formatting context of its
// own (class `bp-isolated`). A block in the flow that its page's floats reach below (they sit
// before the block the band above the page crosses: page-anchors.ts) may be laid out again by a
// browser after any edit above it (WebKit does, on each keystroke). A block that is isolated is
// only moved. A block a band crosses has to stay in the flow, where its lines
// step over the band one by one: isolated, it would jump whole to the next page.

import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";

const ISOLATED = "bp-isolated";

const isolatedKey = new PluginKey<DecorationSet>("trovekIsolatedBlocks");

/** A page's break band (footer, seam and next header) in sheet pixels. */
export interface Band {
  top: number;
  bottom: number;
}

/**
 * How close to a band a block may come and still be isolated. Above: a typed line or a new
 * paragraph moves the text below by up to this much, which must not carry an isolated block into
 * the band. Below: an isolated block a band would cross lies pushed under the band, with its top
 * margin (a heading's is the largest, up to about 25 px).
 */
const ABOVE_BAND = 40;
const BELOW_BAND = 32;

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
  return !node.isAtom && node.type.name !== "table";
}

/** The document's top-level blocks with their elements; none when the two do not line up. */
export function topLevelBlocks(view: EditorView): Block[] {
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

/** The bands in reach of blocks, which come in order, each band with its margins. */
function bandsInReach(bands: Band[]) {
  let index = 0;
  return (top: number, bottom: number): Band | undefined => {
    while (index < bands.length && bands[index]!.bottom + BELOW_BAND < top) index++;
    const band = bands[index];
    return band && band.top - ABOVE_BAND <= bottom ? band : undefined;
  };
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
 * Puts the class on exactly the top-level blocks no band reaches, as laid out now; blocks that
 * end before the document position `from` kept their place since the last look, and keep their
 * class. Run before paint: an isolated block that an edit carried into a band lies pushed below
 * it, and loses the class before anyone sees it there.
 */
export function isolateBlocks(view: EditorView, bands: Band[], from: number) {
  for (;;) {
    const isolated: Block[] = [];
    const away: Block[] = [];
    let pushed: Block | null = null;
    const reach = bandsInReach(bands);
    for (const block of topLevelBlocks(view)) {
      const has = block.dom.classList.contains(ISOLATED);
      if (has) isolated.push(block);
      if (block.from + block.node.nodeSize <= from) {
        if (has) away.push(block);
        continue;
      }
      if (!isolatable(block.node)) continue;
      // Offsets are from the sheet's padding box, unzoomed, as the bands are.
      const top = block.dom.offsetTop;
      const band = reach(top, top + block.dom.offsetHeight);
      if (!band) away.push(block);
      else if (has && top >= band.bottom - 1) {
        pushed = block;
        break;
      }
    }
    if (!pushed) {
      // Isolating a block that lies clear of the bands leaves every line where it is.
      if (!sameBlocks(isolated, away)) setIsolated(view, away);
      return;
    }
    // Nothing from the pushed block on lies where it should: all of it goes back in the flow,
    // and the next look isolates what lies clear of the bands there.
    setIsolated(
      view,
      isolated.filter((b) => b.from < pushed.from),
    );
    from = pushed.from;
  }
}
