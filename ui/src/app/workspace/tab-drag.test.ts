import { describe, expect, it } from "vitest";
import { barPlace, edgeOf } from "./tab-drag.ts";

describe("where a dragged tab lands in a bar", () => {
  // Two tabs of 100 px from x = 20, in a bar starting at x = 10.
  const tabs = [
    { left: 20, top: 0, width: 100, height: 28 },
    { left: 122, top: 0, width: 100, height: 28 },
  ];

  it.each([
    ["left of every tab: first", 0, 0, 10],
    ["on the first tab's left half: before it", 69, 0, 10],
    ["on the first tab's right half: before the second", 70, 1, 112],
    ["on the last tab's right half: at the end", 180, 2, 212],
    ["past every tab: at the end", 500, 2, 212],
  ])("%s", (_, x, index, shownAt) => {
    expect(barPlace(tabs, 10, x)).toEqual({ index, x: shownAt });
  });

  it("an empty bar takes it first", () => {
    expect(barPlace([], 10, 50)).toEqual({ index: 0, x: 0 });
  });
});

describe("which edge of a pane a dragged tab splits", () => {
  const pane = { left: 100, top: 50, width: 400, height: 200 };

  it.each([
    ["near the left", 120, 150, "left"],
    ["near the right", 480, 150, "right"],
    ["near the top", 300, 60, "top"],
    ["near the bottom", 300, 240, "bottom"],
    ["in a corner, the nearer as a share of the pane", 130, 55, "top"],
    ["at 30% in from the left, still the left", 220, 150, "left"],
    ["in the middle, none", 300, 150, null],
  ])("%s", (_, x, y, side) => {
    expect(edgeOf(pane, x, y)).toBe(side);
  });
});
