// A note's page, in CSS pixels: the ink's note sheet, with the text inside its margins.

import { NOTE_PAGES } from "../../../ink/place.ts";

export const PAGE_WIDTH = NOTE_PAGES.width;
export const PAGE_HEIGHT = NOTE_PAGES.height;
export const PAGE_MARGIN = 96;
export const TEXT_HEIGHT = PAGE_HEIGHT - 2 * PAGE_MARGIN;
export const PAGE_PITCH = NOTE_PAGES.pitch;

/**
 * A sheet y (from the content's top, at zoom 1) held to the text of the pages: one in a page's
 * bottom margin, the seam or the next top margin moves on to the nearer text edge in the given
 * direction (down: the next page's first line; up: this page's last).
 */
export function intoText(y: number, direction: 1 | -1): number {
  const page = Math.floor(y / PAGE_PITCH);
  const top = page * PAGE_PITCH + PAGE_MARGIN;
  const bottom = top + TEXT_HEIGHT;
  if (y >= top && y < bottom) return y;
  if (direction > 0) return y < top ? top : top + PAGE_PITCH;
  return y < top ? top - PAGE_PITCH + TEXT_HEIGHT - 1 : bottom - 1;
}

/** Every note shows at least this many pages. */
export const MIN_PAGES = 2;
