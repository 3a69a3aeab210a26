import { describe, expect, it } from "vitest";
import { clampZoom, scrollKeeping, sheetOffset, steppedZoom, wheelZoom, zoomKey } from "./zoom.ts";

describe("zoom", () => {
  it.each<[number, number]>([
    [0.3, 0.5],
    [2.4, 2],
    [1.234, 1.23],
    [0.999, 1],
  ])("%d clamps and rounds to %d", (zoom, kept) => expect(clampZoom(zoom)).toBe(kept));

  it.each<[number, -1 | 0 | 1, number]>([
    [1, 1, 1.1],
    [1, -1, 0.9],
    [0.5, -1, 0.5],
    [2, 1, 2],
    [1.7, 0, 1],
    [0.7, 1, 0.8],
  ])("%d stepped by %d is %d", (zoom, step, next) => expect(steppedZoom(zoom, step)).toBe(next));

  it.each<[number, number, number]>([
    [1, -10, 1.1],
    [1, 25, 0.75],
    [1, -500, 2],
  ])("%d with a wheel delta of %d is %d", (zoom, delta, next) =>
    expect(wheelZoom(zoom, delta)).toBe(next),
  );

  it.each<[string, boolean, boolean, -1 | 0 | 1 | null]>([
    ["=", true, false, 1],
    ["+", true, false, 1],
    ["-", true, false, -1],
    ["0", true, false, 0],
    ["=", false, false, null],
    ["=", true, true, null],
    ["f", true, false, null],
  ])("%j with Ctrl %s and Alt %s is %s", (key, ctrlKey, altKey, step) =>
    expect(zoomKey({ key, ctrlKey, altKey, metaKey: false })).toBe(step),
  );

  it.each<[number, number, number]>([
    // panel width, zoom, offset
    [1216, 1, 0],
    [1216, 0.5, 404 - 100],
    [1216, 2, 0 - 400],
    [600, 1, 0],
    [600, 0.5, 96],
    [1000, 1.5, 0 - 138],
  ])("a %d px panel at zoom %d moves the sheet by %d", (width, zoom, offset) =>
    expect(sheetOffset(width, zoom)).toBeCloseTo(offset),
  );

  it("keeps the point under the pointer in place", () => {
    // 100 px scrolled, pointer 300 px into the view: sheet point 400 at zoom 1 is 800 at zoom 2.
    expect(scrollKeeping(100, 300, 1, 2)).toBe(500);
    expect(scrollKeeping(0, 300, 2, 1)).toBe(0);
  });
});
