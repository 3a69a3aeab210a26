import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { flatten, mergeBlocks, mergeTitle, type MergedBlocks } from "./merge-blocks.ts";

const FACTS = {
  mineAt: "2026-12-16T09:00:00.000Z",
  theirsAt: "2026-12-16T09:05:00.000Z",
  by: "desktop",
  theirsBy: "ipad",
};

const p = (text: string): JSONContent => ({
  type: "paragraph",
  content: [{ type: "text", text }],
});
const item = (text: string): JSONContent => ({ type: "listItem", content: [p(text)] });
const bullets = (...texts: string[]): JSONContent => ({
  type: "bulletList",
  content: texts.map(item),
});

/** Each top-level block or list item as its text, conflict blocks as `!mine|theirs`. */
function shape(result: MergedBlocks): string[] {
  const text = (node: JSONContent): string => node.text ?? (node.content ?? []).map(text).join("");
  return flatten(result.doc.content ?? []).map(({ wrapper, node }) => {
    if (node.type === "mergeConflict") {
      const side = (name: string) =>
        flatten(JSON.parse(String(node.attrs?.[name])) as JSONContent[])
          .map((u) => text(u.node))
          .join(",");
      return `!${side("mine")}|${side("theirs")}`;
    }
    return (wrapper ? "• " : "") + text(node);
  });
}

describe("merging a note's blocks", () => {
  const base = ["one", "two", "three", "four", "five"].map(p);
  const edit = (blocks: JSONContent[], at: number, text: string) =>
    blocks.map((block, i) => (i === at ? p(text) : block));

  it.each([
    {
      name: "edits to different paragraphs combine without a conflict, each with its side",
      mine: edit(base, 1, "two, offline"),
      theirs: edit(base, 4, "five, remote"),
      shape: ["one", "two, offline", "three", "four", "five, remote"],
      sides: [null, "mine", null, null, "theirs"],
    },
    {
      name: "both deleting one paragraph is no conflict",
      mine: base.filter((_, i) => i !== 2),
      theirs: base.filter((_, i) => i !== 2),
      shape: ["one", "two", "four", "five"],
      sides: [null, null, null, null],
    },
    {
      name: "both inserting different text at one place is one conflict",
      mine: [...base.slice(0, 2), p("mine"), ...base.slice(2)],
      theirs: [...base.slice(0, 2), p("theirs"), ...base.slice(2)],
      shape: ["one", "two", "!mine|theirs", "three", "four", "five"],
      sides: [null, null, "conflict", null, null, null],
    },
    {
      name: "both making the same edit takes it once, from no side",
      mine: edit(base, 0, "ONE"),
      theirs: edit(base, 0, "ONE"),
      shape: ["ONE", "two", "three", "four", "five"],
      sides: [null, null, null, null, null],
    },
    {
      name: "one side deleting a paragraph the other left alone deletes it",
      mine: base,
      theirs: base.slice(1),
      shape: ["two", "three", "four", "five"],
      sides: [null, null, null, null],
    },
    {
      name: "neighbouring edits of equal length resolve position by position",
      mine: edit(base, 1, "two, offline"),
      theirs: edit(base, 2, "three, remote"),
      shape: ["one", "two, offline", "three, remote", "four", "five"],
      sides: [null, "mine", "theirs", null, null],
    },
    {
      name: "two runs that both sides changed at equal length become two conflicts",
      mine: edit(edit(edit(base, 1, "2m"), 2, "3m"), 3, "4m"),
      theirs: edit(edit(base, 1, "2t"), 3, "4t"),
      shape: ["one", "!2m|2t", "3m", "!4m|4t", "five"],
      sides: [null, "conflict", "mine", "conflict", null],
    },
    {
      name: "a deletion against an edit of the same paragraph is a conflict keeping both",
      mine: base.filter((_, i) => i !== 3),
      theirs: edit(base, 3, "four, remote"),
      shape: ["one", "two", "three", "!|four, remote", "five"],
      sides: [null, null, null, "conflict", null],
    },
    {
      name: "everything deleted leaves one empty paragraph",
      mine: [],
      theirs: base,
      shape: [""],
      sides: [null],
    },
  ])("$name", ({ mine, theirs, shape: expected, sides }) => {
    const result = mergeBlocks(base, mine, theirs, FACTS);
    expect(shape(result)).toEqual(expected);
    expect(result.sides).toEqual(sides);
    expect(result.conflicts).toBe(sides.filter((side) => side === "conflict").length);
  });

  it("merges lists item by item and puts the items back into one list", () => {
    const result = mergeBlocks(
      [p("Groceries"), bullets("milk", "eggs")],
      [p("Groceries"), bullets("milk", "eggs", "bread")],
      [p("Groceries"), bullets("butter", "milk", "eggs")],
      FACTS,
    );
    expect(result.doc.content).toEqual([
      p("Groceries"),
      bullets("butter", "milk", "eggs", "bread"),
    ]);
    expect(result.sides).toEqual([null, "theirs", null, null, "mine"]);
  });

  it("keeps lists of different kinds apart", () => {
    const numbered = { type: "orderedList", attrs: { start: 1 }, content: [item("first")] };
    const result = mergeBlocks([bullets("a")], [bullets("a"), numbered], [bullets("a")], FACTS);
    expect(result.doc.content).toEqual([bullets("a"), numbered]);
  });

  it("records who wrote each side of a conflict", () => {
    const result = mergeBlocks([p("a")], [p("mine")], [p("theirs")], FACTS);
    const attrs = result.doc.content?.[0]?.attrs;
    expect(attrs).toMatchObject({
      mineAt: FACTS.mineAt,
      theirsAt: FACTS.theirsAt,
      by: "desktop",
      theirsBy: "ipad",
    });
    expect(JSON.parse(String(attrs?.mine))).toEqual([p("mine")]);
    expect(JSON.parse(String(attrs?.theirs))).toEqual([p("theirs")]);
  });

  it("a conflict still open on this device gives only what this device wrote in it", () => {
    const open: JSONContent = {
      type: "mergeConflict",
      attrs: { mine: JSON.stringify([p("old mine")]), theirs: JSON.stringify([p("old theirs")]) },
    };
    const result = mergeBlocks([p("a")], [open], [p("new theirs")], FACTS);
    expect(shape(result)).toEqual(["!old mine|new theirs"]);
  });
});

describe("merging titles", () => {
  it.each([
    ["unchanged here takes theirs", "Plan", "Plan", "Plan v2", "Plan v2"],
    ["unchanged there keeps mine", "Plan", "My plan", "Plan", "My plan"],
    ["both changed differently keeps mine", "Plan", "My plan", "Their plan", "My plan"],
    ["both the same", "Plan", "Same", "Same", "Same"],
  ])("%s", (_, base, mine, theirs, expected) => {
    expect(mergeTitle(base, mine, theirs)).toBe(expected);
  });
});
