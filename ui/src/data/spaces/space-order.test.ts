import { describe, expect, it } from "vitest";
import { orderSpaces, sortSpaces } from "./space-order.ts";

const space = (id: string, position: number | null, created_at: string) => ({
  id,
  position,
  created_at,
});

describe("display order of Spaces", () => {
  it.each([
    [
      "by position, then the unplaced by creation time",
      [space("c", null, "2025-01-01"), space("b", 1, "2025-01-03"), space("a", 0, "2025-01-04")],
      ["a", "b", "c"],
    ],
    [
      "equal positions by creation time",
      [space("late", 2, "2025-02-01"), space("early", 2, "2025-01-01")],
      ["early", "late"],
    ],
    [
      "unplaced among themselves by creation time, a missing time first",
      [space("x", null, "2025-03-01"), space("y", null, ""), space("z", null, "2025-01-01")],
      ["y", "z", "x"],
    ],
  ])("%s", (_, spaces, expected) => {
    expect(sortSpaces(spaces).map((s) => s.id)).toEqual(expected);
  });
});

describe("ordering Spaces", () => {
  const spaces = [
    space("a", 0, "2025-01-01"),
    space("b", 1, "2025-01-02"),
    space("c", null, "2025-01-03"),
    space("d", null, "2025-01-04"),
  ];

  it.each([
    ["the full list in a new order", ["d", "c", "b", "a"], ["d", "c", "b", "a"]],
    ["a partial list, the rest after in display order", ["c"], ["c", "a", "b", "d"]],
    ["a Space named twice is placed once", ["b", "b", "a"], ["b", "a", "c", "d"]],
    ["ids of no Space are ignored", ["zz", "d", "yy"], ["d", "a", "b", "c"]],
    ["an empty list keeps the display order", [], ["a", "b", "c", "d"]],
  ])("%s", (_, ids, expected) => {
    const ordered = orderSpaces(spaces, ids);
    expect(ordered.map((s) => s.id)).toEqual(expected);
    expect(ordered.map((s) => s.position)).toEqual([0, 1, 2, 3]);
  });

  it("keeps the records whose position did not change", () => {
    const ordered = orderSpaces(spaces, ["a", "b"]);
    expect(ordered[0]).toBe(spaces[0]);
    expect(ordered[2]).not.toBe(spaces[2]);
  });
});
