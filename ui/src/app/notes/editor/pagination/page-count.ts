// How many pages a note's text fills, from the laid-out sheet, and how many pages to draw.

import { TEXT_HEIGHT } from "./geometry.ts";

/** Where the sheet's parts lie, in sheet pixels from the top of its content. */
export interface SheetLayout {
  /** Bottom of the last block of text. */
  textBottom: number;
  /** Tops of the drawn page breakers, first to last; none when no pages are drawn yet. */
  breakerTops: number[];
  /** Bottom of the last breaker. */
  lastBreakerBottom: number;
}

export function countPages({ textBottom, breakerTops, lastBreakerBottom }: SheetLayout): number {
  const drawn = breakerTops.length;
  if (drawn === 0) return Math.max(1, Math.ceil(textBottom / TEXT_HEIGHT));
  if (textBottom > lastBreakerBottom) {
    return drawn + Math.ceil((textBottom - lastBreakerBottom) / TEXT_HEIGHT);
  }
  // A breaker right at the end of the text is after it: a full page needs no second one.
  const below = breakerTops.filter((top) => top >= textBottom).length;
  return below > 1 ? drawn - (below - 1) : drawn;
}

/** There is always an empty page after the text, and never fewer pages than the minimum. */
export function pagesToDraw(counted: number, minimum: number): number {
  return Math.max(counted + 1, minimum);
}
