import { describe, expect, it } from "vitest";
import { entryOf, pressKey, timeOfEntry, type TimeEntry } from "./time-entry.ts";

/** Presses each key in turn, `gap` ms apart, from 9:30 AM on the hour segment. */
function type(keys: string[], gap = 100, from: TimeEntry = entryOf(9 * 60 + 30)) {
  let entry = from;
  keys.forEach((key, i) => {
    entry = pressKey(entry, key, 10_000 + i * gap) ?? entry;
  });
  return entry;
}

describe("time entry", () => {
  it.each([
    { keys: ["3"], time: "03:30", segment: 1 },
    { keys: ["1"], time: "01:30", segment: 0 },
    { keys: ["1", "1"], time: "11:30", segment: 1 },
    { keys: ["1", "2", "p"], time: "12:30", segment: 1 },
    { keys: ["1", "2", "a"], time: "00:30", segment: 1 },
    { keys: ["4", "4"], time: "04:04", segment: 1 },
    { keys: ["4", "4", "5"], time: "04:45", segment: 2 },
    { keys: ["4", "0", "7", "p"], time: "16:07", segment: 2 },
    { keys: ["4", "7"], time: "04:07", segment: 2 },
    { keys: ["ArrowUp"], time: "10:30", segment: 0 },
    { keys: ["ArrowRight", "ArrowDown"], time: "09:29", segment: 1 },
    { keys: ["ArrowRight", "ArrowRight", "ArrowUp"], time: "21:30", segment: 2 },
    { keys: ["ArrowLeft"], time: "09:30", segment: 0 },
    { keys: ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft"], time: "09:30", segment: 1 },
    { keys: ["p"], time: "21:30", segment: 0 },
  ])("$keys gives $time", ({ keys, time, segment }) => {
    const entry = type(keys);
    expect(timeOfEntry(entry)).toBe(time);
    expect(entry.segment).toBe(segment);
  });

  it("a 1 with no second digit within a second stays 1", () => {
    const entry = type(["1", "2"], 1500);
    // The late 2 is a new first digit.
    expect(timeOfEntry(entry)).toBe("02:30");
    expect(entry.segment).toBe(1);
  });

  it.each([
    { from: "12:00", key: "ArrowUp", segment: 0, time: "13:00" },
    { from: "12:59", key: "ArrowUp", segment: 1, time: "12:00" },
    { from: "00:00", key: "ArrowDown", segment: 1, time: "00:59" },
    { from: "01:00", key: "ArrowDown", segment: 0, time: "00:00" },
  ])("$key on segment $segment from $from wraps to $time", ({ from, key, segment, time }) => {
    const [h, m] = from.split(":").map(Number) as [number, number];
    const entry = pressKey(entryOf(h * 60 + m, segment as 0 | 1), key, 0);
    expect(entry && timeOfEntry(entry)).toBe(time);
  });

  it("backspace forgets the digit waiting for its pair", () => {
    const entry = type(["ArrowRight", "3", "Backspace", "4"]);
    expect(timeOfEntry(entry)).toBe("09:04");
  });

  it("leaves other keys to the page", () => {
    expect(pressKey(entryOf(0), "Tab", 0)).toBeNull();
    expect(pressKey(entryOf(0), "Enter", 0)).toBeNull();
  });
});
