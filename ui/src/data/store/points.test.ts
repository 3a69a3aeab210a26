import { describe, expect, it } from "vitest";
import {
  decodePoints,
  encodePoints,
  fromBase64,
  readVarint,
  toBase64,
  toHex,
  writeVarint,
} from "./points.ts";

describe("the points blob", () => {
  it.each([
    [
      "hundredths, halves away from zero",
      [
        [0.125, -0.125],
        [0.5, 2],
      ],
      [
        [0.13, -0.13],
        [0.5, 2],
      ],
    ],
    ["further numbers of a point are dropped", [[1, 2, 0.5, 7]], [[1, 2]]],
    [
      "a magnitude of 10^15 hundredths or more is stored as 0",
      [
        [1e13, -1e13],
        [3, 4],
      ],
      [
        [0, 0],
        [3, 4],
      ],
    ],
    ["just under that limit survives", [[9999999999999.99, 1]], [[9999999999999.99, 1]]],
    [
      "deltas of both signs",
      [
        [100, 100],
        [-250.5, 3],
        [0, 0],
      ],
      [
        [100, 100],
        [-250.5, 3],
        [0, 0],
      ],
    ],
    [
      "a point without two numbers is left out",
      [[1, 2], [3], "x", [4, null], [5, 6]],
      [
        [1, 2],
        [5, 6],
      ],
    ],
    ["no points", [], []],
  ])("%s", (_, points, decoded) => {
    expect(decodePoints(encodePoints(points))).toEqual(decoded);
  });

  it("writes the version byte, then zigzag varints of the deltas", () => {
    // x 1.00 → 100 → zigzag 200 → [0xc8, 0x01]; y -0.01 → -1 → zigzag 1.
    expect([...encodePoints([[1, -0.01]])]).toEqual([1, 0xc8, 0x01, 1]);
    expect([...encodePoints([])]).toEqual([1]);
  });

  it.each([
    ["empty", []],
    ["a version byte of 2", [2, 0, 0]],
    ["a last varint cut off", [1, 2, 2, 0x80]],
    ["a point missing its y", [1, 2, 2, 4]],
    [
      "a varint longer than eight bytes",
      [1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0],
    ],
  ])("a blob with %s decodes to no points", (_, bytes) => {
    expect(decodePoints(bytes)).toEqual([]);
  });

  it("carries varints up to 2^53 in at most eight bytes", () => {
    for (const value of [0, 127, 128, 2 ** 31, 2 ** 32 + 5, 2 ** 53]) {
      const out: number[] = [];
      writeVarint(out, value);
      expect(out.length).toBeLessThanOrEqual(8);
      expect(readVarint(out, 0)).toEqual([value, out.length]);
    }
  });

  it("travels as hexadecimal and base64 text", () => {
    const blob = encodePoints([[12.34, -5.6]]);
    expect(toHex(Uint8Array.from([0, 15, 255]))).toBe("000fff");
    expect(fromBase64(toBase64(blob))).toEqual(blob);
    expect(fromBase64("not base64!")).toBeNull();
  });
});
