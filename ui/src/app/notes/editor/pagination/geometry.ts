// A note's page, in CSS pixels. Stored ink and the tablet edition use the same numbers.

export const PAGE_WIDTH = 816;
export const PAGE_HEIGHT = 1056;
export const PAGE_MARGIN = 96;
export const TEXT_WIDTH = PAGE_WIDTH - 2 * PAGE_MARGIN;
export const TEXT_HEIGHT = PAGE_HEIGHT - 2 * PAGE_MARGIN;
export const SEAM = 1;
export const PAGE_PITCH = PAGE_HEIGHT + SEAM;

/** Every note shows at least this many pages. */
export const MIN_PAGES = 2;
