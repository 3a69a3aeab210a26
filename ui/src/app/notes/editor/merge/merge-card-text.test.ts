import type { JSONContent } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import {
  blockLines,
  emptyVersionLabel,
  highlightWords,
  versionLabels,
  versionTime,
} from "./merge-card-text.ts";

const text = (value: string): JSONContent => ({ type: "text", text: value });
const p = (...content: JSONContent[]): JSONContent => ({ type: "paragraph", content });
const li = (value: string): JSONContent => ({ type: "listItem", content: [p(text(value))] });

describe("a merge card's lines", () => {
  it("writes one line per block, lists with their markers and numbering carried on", () => {
    const blocks: JSONContent[] = [
      p(text("Before"), { type: "hardBreak" }, text("after")),
      { type: "image", attrs: { src: "kept://a" } },
      { type: "horizontalRule" },
      { type: "bulletList", content: [li("milk")] },
      { type: "orderedList", attrs: { start: 3 }, content: [li("three"), li("four")] },
      p(text("between")),
      { type: "orderedList", attrs: { start: 1, continues: true }, content: [li("five")] },
      { type: "orderedList", attrs: { start: 1 }, content: [li("one again")] },
    ];
    expect(blockLines(blocks)).toEqual([
      "Before after",
      "[Image]",
      "[Divider]",
      "• milk",
      "3. three",
      "4. four",
      "between",
      "5. five",
      "1. one again",
    ]);
  });

  it.each([
    [[], "Removed"],
    [["", "  "], "Blank lines"],
    [["", "text"], null],
  ])("a version of %j reads %j", (lines, expected) => {
    expect(emptyVersionLabel(lines)).toBe(expected);
  });
});

describe("highlighting the words that differ", () => {
  const marked = (lines: { text: string; changed: boolean }[][]) =>
    lines.map((line) => line.map((s) => (s.changed ? `[${s.text}]` : s.text)).join(""));

  it.each([
    {
      name: "a changed word",
      mine: ["the quick fox"],
      theirs: ["the slow fox"],
      expected: { mine: ["the [quick] fox"], theirs: ["the [slow] fox"] },
    },
    {
      name: "white space between two changed words is marked with them",
      mine: ["a b c d"],
      theirs: ["a x y d"],
      expected: { mine: ["a [b c] d"], theirs: ["a [x y] d"] },
    },
    {
      name: "changed words on different lines do not join across the line",
      mine: ["one two", "three"],
      theirs: ["one", "three"],
      expected: { mine: ["one [two]", "three"], theirs: ["one", "three"] },
    },
    {
      name: "a version with nothing in common is all marked",
      mine: ["alpha beta"],
      theirs: [],
      expected: { mine: ["[alpha beta]"], theirs: [] },
    },
  ])("$name", ({ mine, theirs, expected }) => {
    const result = highlightWords(mine, theirs);
    expect({ mine: marked(result.mine), theirs: marked(result.theirs) }).toEqual(expected);
  });

  it("marks nothing when the versions are too long to compare", () => {
    const long = Array.from({ length: 2001 }, (_, i) => `w${i}`).join(" ");
    const result = highlightWords([long], [`${long} more`]);
    expect(result.theirs.flat().some((s) => s.changed)).toBe(false);
    expect(marked(result.theirs)).toEqual([`${long} more`]);
  });
});

describe("who wrote each version", () => {
  it.each([
    [
      { by: "desktop", theirsBy: "ipad" },
      { mine: "This computer", theirs: "iPad" },
    ],
    [
      { by: "desktop", theirsBy: null },
      { mine: "This computer", theirs: "Other device" },
    ],
    [
      { by: "desktop", theirsBy: "desktop" },
      { mine: "This computer", theirs: "Other computer" },
    ],
    [
      { by: "ipad", theirsBy: null },
      { mine: "iPad", theirs: "This computer" },
    ],
    [
      { by: "phone", theirsBy: "ipad" },
      { mine: "Other device", theirs: "iPad" },
    ],
    [
      { by: "ipad", theirsBy: "ipad" },
      { mine: "iPad", theirs: "Other iPad" },
    ],
  ])("%j reads %j", (facts, expected) => {
    expect(versionLabels(facts, "desktop")).toEqual(expected);
  });

  it.each([
    ["today: the time only", new Date(2026, 11, 16, 9, 5), "9:05 AM"],
    ["today after noon", new Date(2026, 11, 16, 12, 30), "12:30 PM"],
    ["midnight", new Date(2026, 11, 16, 0, 7), "12:07 AM"],
    ["another day: day and month first", new Date(2026, 11, 14, 17, 0), "14 Dec, 5:00 PM"],
  ])("%s", (_, at, expected) => {
    expect(versionTime(at.toISOString(), new Date(2026, 11, 16, 18, 0))).toBe(expected);
  });

  it("an unreadable time shows nothing", () => {
    expect(versionTime("not a time", new Date())).toBe("");
  });
});
