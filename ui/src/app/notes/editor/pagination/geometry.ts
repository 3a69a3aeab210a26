// A note's page, in CSS pixels: the ink's note sheet, with the text inside its margins.

import { NOTE_PAGES } from "../../../ink/place.ts";

export const PAGE_WIDTH = NOTE_PAGES.width;
export const PAGE_HEIGHT = NOTE_PAGES.height;
export const PAGE_MARGIN = 96;
export const TEXT_HEIGHT = PAGE_HEIGHT - 2 * PAGE_MARGIN;

/** Every note shows at least this many pages. */
export const MIN_PAGES = 2;
