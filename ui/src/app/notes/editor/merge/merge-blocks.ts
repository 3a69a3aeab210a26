// Three-way merge of a note's blocks, for offline edits that meet a note changed elsewhere.
// Lists are merged item by item, so two devices adding items to one list rarely clash; where
// both changed the same blocks differently, both versions are kept in a conflict block for the
// person to choose from.

import type { JSONContent } from "@tiptap/core";

export type Side = "mine" | "theirs";
export type UnitSide = Side | "conflict" | null;

/** Who made each side of a conflict, as a conflict block records it. */
export interface ConflictFacts {
  /** When this device's edit was made (ISO). */
  mineAt: string;
  /** When the other side's text was saved (ISO). */
  theirsAt: string;
  /** This device's kind. */
  by: string;
  /** The other side's device kind, when known. */
  theirsBy: string | null;
}

export interface MergedBlocks {
  doc: JSONContent;
  conflicts: number;
  /** Per top-level block or list item of `doc`, in order: which side it was taken from. */
  sides: UnitSide[];
}

/** A top-level block, or one item of a top-level list with the list it sat in. */
interface Unit {
  wrapper: JSONContent | null;
  node: JSONContent;
  key: string;
}

const LIST_TYPES = new Set(["bulletList", "orderedList"]);
export const CONFLICT_TYPE = "mergeConflict";

function unit(wrapper: JSONContent | null, node: JSONContent): Unit {
  return { wrapper, node, key: JSON.stringify([wrapper, node]) };
}

export function flatten(blocks: readonly JSONContent[]): Unit[] {
  return blocks.flatMap((block) => {
    if (!LIST_TYPES.has(block.type ?? "")) return [unit(null, block)];
    const { content, ...wrapper } = block;
    return (content ?? []).map((item) => unit(wrapper, item));
  });
}

/** Consecutive units of one list go back into one list. */
export function regroup(units: readonly Pick<Unit, "wrapper" | "node">[]): JSONContent[] {
  const blocks: JSONContent[] = [];
  let openKey: string | null = null;
  for (const { wrapper, node } of units) {
    const key = wrapper === null ? null : JSON.stringify(wrapper);
    const last = blocks.at(-1);
    if (key !== null && key === openKey && last) last.content!.push(node);
    else blocks.push(wrapper === null ? node : { ...wrapper, content: [node] });
    openKey = key;
  }
  return blocks;
}

/**
 * For each unit of `base`, the index of the unit of `side` it is matched with (or -1): a longest
 * common subsequence, after matching the common prefix and suffix, preferring to advance in base
 * on ties so every device pairs the units the same way.
 */
export function matchUnits(base: readonly Unit[], side: readonly Unit[]): Int32Array {
  const match = new Int32Array(base.length).fill(-1);
  let head = 0;
  while (head < base.length && head < side.length && base[head]!.key === side[head]!.key) {
    match[head] = head;
    head++;
  }
  let tail = 0;
  while (
    tail < base.length - head &&
    tail < side.length - head &&
    base[base.length - 1 - tail]!.key === side[side.length - 1 - tail]!.key
  ) {
    match[base.length - 1 - tail] = side.length - 1 - tail;
    tail++;
  }
  const rows = base.length - head - tail;
  const columns = side.length - head - tail;
  if (rows === 0 || columns === 0) return match;
  // lengths[i][j]: the longest common run of base[head + i..] and side[head + j..].
  const width = columns + 1;
  const lengths = new Uint32Array((rows + 1) * width);
  for (let i = rows - 1; i >= 0; i--) {
    for (let j = columns - 1; j >= 0; j--) {
      lengths[i * width + j] =
        base[head + i]!.key === side[head + j]!.key
          ? lengths[(i + 1) * width + j + 1]! + 1
          : Math.max(lengths[(i + 1) * width + j]!, lengths[i * width + j + 1]!);
    }
  }
  let i = 0;
  let j = 0;
  while (i < rows && j < columns) {
    if (base[head + i]!.key === side[head + j]!.key) {
      match[head + i] = head + j;
      i++;
      j++;
    } else if (lengths[(i + 1) * width + j]! >= lengths[i * width + j + 1]!) {
      i++;
    } else {
      j++;
    }
  }
  return match;
}

const sameUnits = (a: readonly Unit[], b: readonly Unit[]) =>
  a.length === b.length && a.every((u, i) => u.key === b[i]!.key);

interface Piece {
  units: Unit[];
  side: UnitSide;
}

/** The three rules: one side unchanged gives the other; both the same gives that. */
function resolve(base: Unit[], mine: Unit[], theirs: Unit[]): Piece | null {
  if (sameUnits(mine, base)) return { units: theirs, side: "theirs" };
  if (sameUnits(theirs, base)) return { units: mine, side: "mine" };
  if (sameUnits(mine, theirs)) return { units: mine, side: null };
  return null;
}

/** What a conflict block's stored side holds, as units. */
function storedSide(node: JSONContent, attribute: "mine" | "theirs"): Unit[] {
  const text: unknown = node.attrs?.[attribute];
  if (typeof text !== "string") return [];
  try {
    const blocks: unknown = JSON.parse(text);
    return Array.isArray(blocks) ? flatten(blocks as JSONContent[]) : [];
  } catch {
    return [];
  }
}

function conflictBlock(mine: Unit[], theirs: Unit[], facts: ConflictFacts): Unit {
  // A conflict still open here keeps only what this device wrote in it.
  const mineUnits = mine.flatMap((u) =>
    u.node.type === CONFLICT_TYPE ? storedSide(u.node, "mine") : [u],
  );
  return unit(null, {
    type: CONFLICT_TYPE,
    attrs: {
      mine: JSON.stringify(regroup(mineUnits)),
      theirs: JSON.stringify(regroup(theirs)),
      mineAt: facts.mineAt,
      theirsAt: facts.theirsAt,
      by: facts.by,
      theirsBy: facts.theirsBy,
    },
  });
}

function mergeChunk(base: Unit[], mine: Unit[], theirs: Unit[], facts: ConflictFacts): Piece[] {
  const whole = resolve(base, mine, theirs);
  if (whole) return [whole];
  if (base.length !== mine.length || base.length !== theirs.length) {
    return [{ units: [conflictBlock(mine, theirs, facts)], side: "conflict" }];
  }
  const pieces: Piece[] = [];
  let clash: { mine: Unit[]; theirs: Unit[] } | null = null;
  const closeClash = () => {
    if (clash)
      pieces.push({ units: [conflictBlock(clash.mine, clash.theirs, facts)], side: "conflict" });
    clash = null;
  };
  for (let k = 0; k < base.length; k++) {
    const piece = resolve([base[k]!], [mine[k]!], [theirs[k]!]);
    if (piece) {
      closeClash();
      pieces.push(piece);
    } else {
      clash ??= { mine: [], theirs: [] };
      clash.mine.push(mine[k]!);
      clash.theirs.push(theirs[k]!);
    }
  }
  closeClash();
  return pieces;
}

/** Merges the top-level blocks of three versions of a note's document. */
export function mergeBlocks(
  base: readonly JSONContent[],
  mine: readonly JSONContent[],
  theirs: readonly JSONContent[],
  facts: ConflictFacts,
): MergedBlocks {
  const b = flatten(base);
  const m = flatten(mine);
  const t = flatten(theirs);
  const toMine = matchUnits(b, m);
  const toTheirs = matchUnits(b, t);

  const pieces: Piece[] = [];
  let [lastB, lastM, lastT] = [-1, -1, -1];
  const chunkUpTo = (nextB: number, nextM: number, nextT: number) => {
    const chunk = [
      b.slice(lastB + 1, nextB),
      m.slice(lastM + 1, nextM),
      t.slice(lastT + 1, nextT),
    ] as const;
    if (chunk.some((units) => units.length > 0)) pieces.push(...mergeChunk(...chunk, facts));
  };
  for (let k = 0; k < b.length; k++) {
    const [inMine, inTheirs] = [toMine[k]!, toTheirs[k]!];
    if (inMine < 0 || inTheirs < 0) continue;
    chunkUpTo(k, inMine, inTheirs);
    pieces.push({ units: [m[inMine]!], side: null });
    [lastB, lastM, lastT] = [k, inMine, inTheirs];
  }
  chunkUpTo(b.length, m.length, t.length);

  const units = pieces.flatMap((piece) => piece.units);
  const sides = pieces.flatMap((piece) => piece.units.map(() => piece.side));
  const content = regroup(units);
  return {
    doc: { type: "doc", content: content.length > 0 ? content : [{ type: "paragraph" }] },
    conflicts: sides.filter((side) => side === "conflict").length,
    sides: content.length > 0 ? sides : [null],
  };
}

/** Titles merge by the same rules; where both changed it differently, this device's wins. */
export function mergeTitle(base: string, mine: string, theirs: string): string {
  if (mine === base) return theirs;
  return mine;
}
