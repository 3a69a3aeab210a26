// The order of Spaces in the sidebar.

import type { SpaceRecord } from "./space-record.ts";

type Ordered = Pick<SpaceRecord, "id" | "position" | "created_at">;

/** Placed Spaces first by position, then the rest; ties by creation time as text. */
export function compareSpaces(a: Ordered, b: Ordered): number {
  if (a.position !== null && b.position !== null && a.position !== b.position) {
    return a.position - b.position;
  }
  if (a.position !== null && b.position === null) return -1;
  if (a.position === null && b.position !== null) return 1;
  return a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;
}

export function sortSpaces<T extends Ordered>(spaces: readonly T[]): T[] {
  return [...spaces].sort(compareSpaces);
}

/**
 * Positions 0, 1, 2 … over every Space: first those named in `ids` that exist, once each,
 * in that order; then the others in their display order.
 */
export function orderSpaces<T extends Ordered>(spaces: readonly T[], ids: readonly string[]): T[] {
  const byId = new Map(spaces.map((space) => [space.id, space]));
  const placed: T[] = [];
  for (const id of ids) {
    const space = byId.get(id);
    if (space) {
      placed.push(space);
      byId.delete(id);
    }
  }
  placed.push(...sortSpaces([...byId.values()]));
  return placed.map((space, position) =>
    space.position === position ? space : { ...space, position },
  );
}
