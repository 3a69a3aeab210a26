import { describe, expect, it } from "vitest";
import { intoText } from "./geometry.ts";

// Page 1's text runs over [96, 960), page 2's over [1153, 2017): the bottom margin, the seam and
// the next top margin lie between.
describe("a sheet y held to the pages' text", () => {
  it.each<[string, number, 1 | -1, number]>([
    ["inside page 1's text, down", 500, 1, 500],
    ["inside page 1's text, up", 500, -1, 500],
    ["the first line's top, up", 96, -1, 96],
    ["the last text pixel of page 1, down", 959, 1, 959],
    ["page 1's top margin, down", 10, 1, 96],
    ["page 1's top margin, up: above the first page", 10, -1, -98],
    ["page 1's bottom margin, down", 970, 1, 1153],
    ["the seam, down", 1056, 1, 1153],
    ["page 2's top margin, down", 1100, 1, 1153],
    ["page 1's bottom margin, up", 970, -1, 959],
    ["the seam, up", 1056, -1, 959],
    ["page 2's top margin, up", 1100, -1, 959],
    ["page 2's text", 1153, -1, 1153],
    ["page 3's top margin, down", 2114 + 50, 1, 2114 + 96],
  ])("%s", (_, y, direction, held) => {
    expect(intoText(y, direction)).toBe(held);
  });
});
