// Where each page's floats (its spacer and breaker) enter the sheet. A browser lays a block in
// the flow out again whenever a float placed before it reaches below its top, and that block
// then weighs every such float: with all of them at the sheet's start, every edit lays out every
// block against every page. So each page's floats go in before a block near the foot of the page
// above, just ahead of the band that starts their page. The spacer clears the breaker above it,
// so it still starts at the top of its page's text as long as that block starts no lower; the
// layout is then the same wherever the floats sit, and each block in the flow sees only its own
// page's floats.

import type { Node as PmNode } from "@tiptap/pm/model";
import type { Mapping } from "@tiptap/pm/transform";
import { PAGE_HEIGHT, PAGE_MARGIN, PAGE_PITCH } from "./geometry.ts";

/** The top of page `page`'s (from 1) break band, in sheet pixels from the content's top. */
export function bandTop(page: number): number {
  return (page - 1) * PAGE_PITCH + PAGE_HEIGHT - PAGE_MARGIN;
}

/** A top-level block: where it starts in the document and the top of its box on the sheet. */
export interface PlacedBlock {
  from: number;
  top: number;
}

// Block tops right above a band jump with a small edit: when the line before a block moves
// across the band, the block moves down by the band's height. So an anchor's block starts well
// clear above the band: a new anchor about half a page of lines' worth above it, a drawn one kept
// while its block starts between these two heights above the band. Text that grows or shrinks by
// a line then moves no float, and its floats still lie where the page puts them.
const ANCHOR_NEAREST = 40;
const ANCHOR_NEW = 150;
const ANCHOR_FARTHEST = 300;

/**
 * Each page's anchor: the document position its floats sit at, first page first. The first
 * page's are at the sheet's start; page k's before a block starting above the band of page
 * k − 1 (see above), or before the one block reaching over that height.
 */
export function anchorsFor(
  blocks: readonly PlacedBlock[],
  pages: number,
  drawn: readonly number[] = [],
): number[] {
  const anchors = [0];
  // The last block starting at or above a height, which only goes down.
  const lastAbove = () => {
    let count = 0;
    return (y: number) => {
      while (count < blocks.length && blocks[count]!.top <= y) count++;
      return count === 0 ? 0 : blocks[count - 1]!.from;
    };
  };
  const [nearest, fresh, farthest] = [lastAbove(), lastAbove(), lastAbove()];
  for (let page = 2; page <= pages; page++) {
    const band = bandTop(page - 1);
    const [last, wanted, first] = [
      nearest(band - ANCHOR_NEAREST),
      fresh(band - ANCHOR_NEW),
      farthest(band - ANCHOR_FARTHEST),
    ];
    const kept = drawn[page - 1];
    const anchor = kept !== undefined && kept >= first && kept <= last ? kept : wanted;
    anchors.push(Math.max(anchor, anchors.at(-1)!));
  }
  return anchors.slice(0, pages);
}

/**
 * The anchors to draw, given the ones drawn and the breaker tops laid out with them. Up to the
 * first breaker out of place the layout is right, and so are the anchors found from it for the
 * pages up to that one; the pages after it take that page's anchor, where the spacers' clearing
 * puts them right whatever the text below does. The next look then spreads them out again.
 */
export function placeAnchors(
  drawn: readonly number[],
  breakerTops: readonly number[],
  blocks: readonly PlacedBlock[],
): number[] {
  const wanted = anchorsFor(blocks, drawn.length, drawn);
  const misplaced = breakerTops.findIndex((top, i) => Math.abs(top - bandTop(i + 1)) > 0.5);
  if (misplaced < 0) return wanted;
  return wanted.map((anchor, i) => (i <= misplaced ? anchor : wanted[misplaced]!));
}

/** The anchors after an edit: each at the start of the top-level block its position went into. */
export function mapAnchors(anchors: readonly number[], mapping: Mapping, doc: PmNode): number[] {
  return anchors.map((anchor) => {
    const $pos = doc.resolve(Math.min(mapping.map(anchor, -1), doc.content.size));
    return $pos.depth === 0 ? $pos.pos : $pos.before(1);
  });
}

/** The anchors for a new number of pages: new pages take the last page's anchor. */
export function resizeAnchors(anchors: readonly number[], pages: number): number[] {
  const last = anchors.at(-1) ?? 0;
  return Array.from({ length: pages }, (_, i) => anchors[i] ?? last);
}

export const sameAnchors = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((anchor, i) => anchor === b[i]);
