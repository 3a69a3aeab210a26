// Side-by-side lanes for timed items of one day that overlap, and where each one sits on the
// time grid.

export interface Timed {
  /** Minutes since midnight. */
  start: number;
  /** Minutes since midnight; null lasts 30 minutes. */
  end: number | null;
}

export interface Placed<T> {
  item: T;
  lane: number;
  /** Lanes of the item's group of overlapping items. */
  lanes: number;
  start: number;
  end: number;
}

const UNTIMED_LENGTH = 30;

export function layLanes<T extends Timed>(items: readonly T[]): Placed<T>[] {
  const sorted = [...items].sort((a, b) => a.start - b.start);
  const placed: Placed<T>[] = [];
  let group: Placed<T>[] = [];
  let laneEnds: number[] = [];
  const closeGroup = () => {
    for (const entry of group) entry.lanes = laneEnds.length;
    group = [];
    laneEnds = [];
  };
  for (const item of sorted) {
    const end = item.end !== null && item.end > item.start ? item.end : item.start + UNTIMED_LENGTH;
    if (laneEnds.every((laneEnd) => item.start >= laneEnd)) closeGroup();
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= item.start);
    if (lane === -1) lane = laneEnds.length;
    laneEnds[lane] = end;
    const entry = { item, lane, lanes: 1, start: item.start, end };
    group.push(entry);
    placed.push(entry);
  }
  closeGroup();
  return placed;
}

/** CSS box of a placed item in a day column whose hours are `hourHeight` px tall. */
export function laneBox(
  placed: Pick<Placed<unknown>, "lane" | "lanes" | "start" | "end">,
  hourHeight: number,
): { top: number; height: number; width: string; left: string } {
  const width = `(100% - ${4 + 3 * (placed.lanes - 1)}px) / ${placed.lanes}`;
  return {
    top: (placed.start / 60) * hourHeight + 1,
    height: Math.max(16, ((placed.end - placed.start) / 60) * hourHeight - 2),
    width: `calc(${width})`,
    left: `calc(2px + ${placed.lane} * (${width} + 3px))`,
  };
}
