// Property: whatever two devices did to the blocks of one note, the merge keeps every block either
// of them wrote or both kept, in an order each of them agrees with, and always gives the same
// result for the same three versions.

import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { seededRandom as random } from "../../../../../tests/support/seeded-random.ts";
import { flatten, mergeBlocks } from "./merge-blocks.ts";

const FACTS = { mineAt: "a", theirsAt: "b", by: "desktop", theirsBy: null };

/** Blocks as named units: a paragraph, or an item of a bullet or numbered list. */
type Block = { name: string; list: "bulletList" | "orderedList" | null };

function toDoc(blocks: readonly Block[]): JSONContent[] {
  const paragraph = (name: string): JSONContent => ({
    type: "paragraph",
    content: [{ type: "text", text: name }],
  });
  const out: JSONContent[] = [];
  for (const { name, list } of blocks) {
    const last = out.at(-1);
    if (list === null) out.push(paragraph(name));
    else if (last?.type === list)
      last.content!.push({ type: "listItem", content: [paragraph(name)] });
    else out.push({ type: list, content: [{ type: "listItem", content: [paragraph(name)] }] });
  }
  return out;
}

const text = (node: JSONContent): string => node.text ?? (node.content ?? []).map(text).join("");

/** Unit names in order; a conflict block contributes its chosen side. */
function names(doc: readonly JSONContent[], side: "mine" | "theirs" | "both"): string[] {
  return flatten(doc).flatMap(({ node }) => {
    if (node.type !== "mergeConflict") return [text(node)];
    const sides = side === "both" ? (["theirs", "mine"] as const) : [side];
    return sides.flatMap((s) =>
      names(JSON.parse(String(node.attrs?.[s])) as JSONContent[], "both"),
    );
  });
}

function edited(base: readonly Block[], next: () => number, tag: string, shared: Block[]): Block[] {
  const blocks = [...base];
  const pick = () => Math.floor(next() * blocks.length);
  const kind = (): Block["list"] =>
    (["bulletList", "orderedList", null] as const)[Math.floor(next() * 3)]!;
  const edits = Math.floor(next() * 5);
  for (let k = 0; k < edits; k++) {
    const roll = next();
    if (roll < 0.25 || blocks.length === 0) {
      blocks.splice(Math.floor(next() * (blocks.length + 1)), 0, {
        name: `${tag}${k}`,
        list: kind(),
      });
    } else if (roll < 0.45) {
      blocks.splice(pick(), 1);
    } else if (roll < 0.6) {
      const [moved] = blocks.splice(pick(), 1);
      blocks.splice(Math.floor(next() * (blocks.length + 1)), 0, moved!);
    } else if (roll < 0.85) {
      const at = pick();
      blocks[at] = { ...blocks[at]!, name: `${blocks[at]!.name}/${tag}${k}` };
    } else {
      // The same change on both devices: applied here and handed to the other side.
      const at = pick();
      const change = { ...blocks[at]!, name: `${blocks[at]!.name}/both` };
      blocks[at] = change;
      shared.push(change);
    }
  }
  return blocks;
}

describe("merging generated edits of one note", () => {
  it.each(Array.from({ length: 300 }, (_, seed) => seed + 1))("seed %i", (seed) => {
    const next = random(seed);
    const base: Block[] = Array.from({ length: Math.floor(next() * 8) }, (_, i) => ({
      name: `b${i}`,
      list: next() < 0.4 ? "bulletList" : null,
    }));
    const shared: Block[] = [];
    const mineBlocks = edited(base, next, "m", shared);
    // The other device makes the shared changes too, at the same base blocks.
    let theirsBlocks = edited(base, next, "t", []);
    for (const change of shared) {
      const original = change.name.replace(/\/both$/, "");
      theirsBlocks = theirsBlocks.map((b) => (b.name === original ? change : b));
    }

    const [baseDoc, mine, theirs] = [toDoc(base), toDoc(mineBlocks), toDoc(theirsBlocks)];
    const result = mergeBlocks(baseDoc, mine, theirs, FACTS);
    const merged = result.doc.content ?? [];

    // Deterministic: the same three versions give the same document and sides.
    expect(mergeBlocks(baseDoc, mine, theirs, FACTS)).toEqual(result);

    // Every block either side wrote, and every base block both kept, is in the result.
    const baseNames = new Set(base.map((b) => b.name));
    const mineNames = new Set(mineBlocks.map((b) => b.name));
    const theirsNames = new Set(theirsBlocks.map((b) => b.name));
    const everything = new Set(names(merged, "both"));
    for (const name of [...mineNames, ...theirsNames]) {
      const written = !baseNames.has(name);
      const keptByBoth = mineNames.has(name) && theirsNames.has(name);
      if (written || keptByBoth) expect(everything, `${name} lost`).toContain(name);
    }
    for (const name of baseNames) {
      if (!mineNames.has(name) && !theirsNames.has(name)) expect(everything).not.toContain(name);
    }

    // Where both sides put two blocks in the same order, so does the result (each side seen
    // through its own version of every conflict).
    const position = (list: readonly string[]) => new Map(list.map((name, i) => [name, i]));
    const [inMine, inTheirs] = [
      position(mineBlocks.map((b) => b.name)),
      position(theirsBlocks.map((b) => b.name)),
    ];
    for (const view of [names(merged, "mine"), names(merged, "theirs")]) {
      const shared = view.filter((name) => inMine.has(name) && inTheirs.has(name));
      for (let i = 0; i + 1 < shared.length; i++) {
        const [x, y] = [shared[i]!, shared[i + 1]!];
        const bothSayYFirst =
          inMine.get(y)! < inMine.get(x)! && inTheirs.get(y)! < inTheirs.get(x)!;
        expect(bothSayYFirst, `${x} before ${y}`).toBe(false);
      }
    }

    // With nothing to choose between, the result is simply the text both would accept.
    if (result.conflicts === 0 && JSON.stringify(mine) === JSON.stringify(theirs)) {
      expect(merged).toEqual(mine.length > 0 ? mine : [{ type: "paragraph" }]);
    }
    expect(result.sides).toHaveLength(flatten(merged).length);
  });
});
