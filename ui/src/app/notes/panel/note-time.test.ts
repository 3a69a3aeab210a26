import { describe, expect, it } from "vitest";
import { sinceText } from "./note-time.ts";

const NOW = new Date(2030, 5, 15, 12, 0, 0).getTime();
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe("how long ago a note changed", () => {
  it.each<[string, number, string]>([
    ["a moment ago", NOW - 59 * SECOND, "just now"],
    ["in the future (another device's clock)", NOW + HOUR, "just now"],
    ["a minute ago", NOW - MINUTE, "1m ago"],
    ["under an hour", NOW - 59 * MINUTE - 59 * SECOND, "59m ago"],
    ["an hour ago", NOW - HOUR, "1h ago"],
    ["under a day", NOW - 23 * HOUR - 59 * MINUTE, "23h ago"],
    ["a day ago", NOW - DAY, "1d ago"],
    ["under a week", NOW - 7 * DAY + MINUTE, "6d ago"],
    ["a week ago this year", NOW - 7 * DAY, "Jun 8"],
    ["last year", new Date(2029, 11, 31, 9).getTime(), "Dec 31, 2029"],
    ["a note never saved", Infinity, "just now"],
  ])("%s", (_, at, text) => {
    expect(sinceText(at, NOW)).toBe(text);
  });
});
