import { describe, expect, it } from "vitest";
import { encodePoints } from "../store/points.ts";
import { decodePiece, encodePiece, gunzip, gzip, PIECE_CUT_SHORT } from "./piece.ts";
import { runOf } from "./testing.ts";

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const bytesOf = (...parts: (string | number[])[]) =>
  Uint8Array.from(
    parts.flatMap((part) =>
      typeof part === "string" ? [...new TextEncoder().encode(part)] : part,
    ),
  );

describe("a backup piece", () => {
  it("holds the rows as JSON without points, then each stroke's blob after its length", () => {
    const batch = runOf("tab", 0, 3);
    const piece = encodePiece(batch);
    const end = piece.indexOf(10);
    const json = JSON.parse(text(piece.subarray(0, end)));
    expect(json.strokes.map((s: object) => "points" in s)).toEqual([false, false]);
    expect(json).toMatchObject({ origin: "tab", from: 0, through: 3 });
    const tail: number[] = [];
    for (const stroke of batch.strokes) {
      const blob = encodePoints(stroke.points);
      tail.push(blob.length, ...blob);
    }
    expect([...piece.subarray(end + 1)]).toEqual(tail);
    expect(decodePiece(piece)).toEqual(batch);
  });

  it.each([
    ["strokes and ops", runOf("tab", 10, 15)],
    ["only ops", { ...runOf("tab", 1, 2), strokes: [] }],
    ["nothing", { origin: "tab", from: 0, through: 4, strokes: [], ops: [] }],
    [
      "a stroke without points",
      { ...runOf("tab", 0, 1), strokes: [{ ...runOf("tab", 0, 1).strokes[0]!, points: [] }] },
    ],
  ])("comes back whole: %s", async (_name, batch) => {
    expect(decodePiece(await gunzip(new Blob([await gzip(encodePiece(batch))]).stream()))).toEqual(
      batch,
    );
  });

  it("without a line feed is JSON alone, its strokes without points", () => {
    const json = JSON.stringify({
      ...runOf("tab", 0, 1),
      strokes: [{ id: "s", origin: "tab", seq: 1 }],
    });
    expect(decodePiece(bytesOf(json)).strokes.map((s) => [s.id, s.points])).toEqual([["s", []]]);
  });

  const withPoints = encodePiece(runOf("tab", 0, 3));
  const twoStrokes = text(withPoints.subarray(0, withPoints.indexOf(10)));
  const blob = [1, 2, 4];
  it.each<[string, Uint8Array]>([
    ["two strokes but one blob", bytesOf(twoStrokes, [10, 3], blob)],
    ["a length past the end", bytesOf(twoStrokes, [10, 3], blob, [9], blob)],
    ["a length cut off", bytesOf(twoStrokes, [10, 3], blob, [0x80])],
    ["a length over eight bytes", bytesOf(twoStrokes, [10, 3], blob, Array(9).fill(0x81), [1])],
    ["bytes after the last blob", bytesOf(twoStrokes, [10, 3], blob, [3], blob, [0])],
  ])("fails as cut short with %s", (_name, piece) => {
    expect(() => decodePiece(piece)).toThrow(PIECE_CUT_SHORT);
  });

  it("reads a length of several bytes", () => {
    const points = Array.from({ length: 100 }, (_, i) => [i * 3, 5 - i]);
    expect(encodePoints(points).length).toBeGreaterThan(127);
    const batch = runOf("tab", 0, 1);
    batch.strokes[0]!.points = points;
    expect(decodePiece(encodePiece(batch)).strokes[0]!.points).toEqual(points);
  });
});
