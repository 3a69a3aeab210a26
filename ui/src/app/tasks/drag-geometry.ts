// Where a dragged task would land, and how fast a container scrolls while a drag nears its
// edge. Positions are in one coordinate space chosen by the caller.

import type { SectionKey } from "./task.ts";

export interface DropTarget {
  section: SectionKey;
  /** Place among the section's other tasks. */
  index: number;
}

export interface ListSection {
  key: SectionKey;
  /** Vertical centre of the section's header. */
  headerCentre: number;
  /** Vertical centres of its rows other than the dragged one; none while folded. */
  rowCentres: number[];
}

/** The last section whose header is above the lifted rows' centre, and the rows above it there. */
export function listTarget(
  sections: readonly ListSection[],
  liftedCentre: number,
): DropTarget | null {
  let chosen = sections[0];
  for (const section of sections) {
    if (section.headerCentre < liftedCentre) chosen = section;
  }
  if (!chosen) return null;
  return { section: chosen.key, index: chosen.rowCentres.filter((y) => y < liftedCentre).length };
}

export interface BoardColumn {
  key: SectionKey;
  /** Horizontal centre of the column. */
  centre: number;
  /** Vertical centres of its cards other than the dragged one. */
  cardCentres: number[];
}

/** The column nearest the pointer, and the cards above the lifted card's centre there. */
export function boardTarget(
  columns: readonly BoardColumn[],
  pointerX: number,
  liftedCentre: number,
): DropTarget | null {
  let chosen: BoardColumn | undefined;
  for (const column of columns) {
    if (!chosen || Math.abs(column.centre - pointerX) < Math.abs(chosen.centre - pointerX)) {
      chosen = column;
    }
  }
  if (!chosen) return null;
  return { section: chosen.key, index: chosen.cardCentres.filter((y) => y < liftedCentre).length };
}

export const EDGE_BAND = 60;
export const EDGE_SPEED = 900;
export const FRAME_CAP_MS = 50;

export interface EdgeScroll {
  /** Whole pixels to scroll now; negative toward the start. */
  delta: number;
  /** The fraction left over for the next frame. */
  carry: number;
}

/**
 * One frame of edge scrolling along an axis. `pointer` and the container's `start`/`end`
 * are along the axis; the pointer must be within `crossStart`–`crossEnd` across it.
 */
export function edgeScrollStep(
  pointer: number,
  cross: number,
  box: { start: number; end: number; crossStart: number; crossEnd: number },
  frameMs: number,
  carry: number,
): EdgeScroll {
  if (cross < box.crossStart || cross > box.crossEnd) return { delta: 0, carry: 0 };
  const fromStart = pointer - box.start;
  const fromEnd = box.end - pointer;
  let depth = 0;
  if (fromStart < EDGE_BAND && fromStart <= fromEnd) depth = -(EDGE_BAND - Math.max(fromStart, 0));
  else if (fromEnd < EDGE_BAND) depth = EDGE_BAND - Math.max(fromEnd, 0);
  if (depth === 0) return { delta: 0, carry: 0 };
  const seconds = Math.min(Math.max(frameMs, 0), FRAME_CAP_MS) / 1000;
  const exact = (EDGE_SPEED * depth * seconds) / EDGE_BAND + carry;
  const delta = Math.trunc(exact);
  return { delta, carry: exact - delta };
}
