import { describe, expect, it } from "vitest";
import { lineAt, MAX_LINES } from "./click-to-type.ts";

const rhythm = { lineHeight: 27, gap: 8 };

describe("the line a click below the text points to", () => {
  it.each<[string, number, number, [number, number][], { lines: number; top: number } | null]>([
    ["above the first line", 100, 100, [], null],
    ["on the first line", 120, 100, [], { lines: 1, top: 108 }],
    ["on the third line", 108 + 2 * 35 + 5, 100, [], { lines: 3, top: 178 }],
    ["past a page break, which is stepped over", 1160, 900, [[960, 1153]], { lines: 2, top: 1153 }],
    ["after the break", 1153 + 35 + 1, 900, [[960, 1153]], { lines: 3, top: 1188 }],
  ])("%s", (_, y, textBottom, breakers, line) =>
    expect(lineAt(y, textBottom, breakers, rhythm)).toEqual(line),
  );

  it(`counts at most ${MAX_LINES} lines`, () => {
    expect(lineAt(1e7, 0, [], rhythm)?.lines).toBe(MAX_LINES);
  });
});
