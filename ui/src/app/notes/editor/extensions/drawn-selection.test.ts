import { describe, expect, it } from "vitest";
import { bands, caretBox } from "./drawn-selection.ts";

const box = (left: number, top: number, width: number, height: number) => ({
  left,
  top,
  width,
  height,
});

describe("the drawn caret's height", () => {
  it.each([
    ["the glyph box", box(10, 100, 0, 18), 16, box(10, 100, 0, 18)],
    [
      "1.15 em, centred, for a box much taller than the text",
      box(10, 100, 0, 40),
      16,
      box(10, 110.8, 0, 18.4),
    ],
    ["1.15 em for a missing box", box(10, 100, 0, 0), 20, box(10, 88.5, 0, 23)],
  ])("%s", (_, rect, size, expected) => {
    const got = caretBox(rect, size);
    expect(got.top).toBeCloseTo(expected.top);
    expect(got.height).toBeCloseTo(expected.height);
  });
});

describe("selection bands", () => {
  const line = () => 27;
  it("merge the pieces of one line into one band as tall as the line", () => {
    expect(bands([box(10, 105, 30, 18), box(40, 104, 50, 19), box(95, 105, 5, 18)], line)).toEqual([
      box(10, 100, 90, 27),
    ]);
  });

  it("close small gaps between lines and keep larger ones", () => {
    const got = bands([box(0, 5, 100, 18), box(0, 40, 50, 18), box(0, 120, 10, 18)], line);
    expect(got.map((b) => [b.top, b.height])).toEqual([
      [0.5, 35],
      [35.5, 27],
      [115.5, 27],
    ]);
  });

  it("skip empty rectangles", () => expect(bands([box(0, 0, 0, 18)], line)).toEqual([]));
});
