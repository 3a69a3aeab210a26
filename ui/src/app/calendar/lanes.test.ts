import { describe, expect, it } from "vitest";
import { laneBox, layLanes, type Timed } from "./lanes.ts";

const at = (time: string) => {
  const [h, m] = time.split(":").map(Number) as [number, number];
  return h * 60 + m;
};
const item = (name: string, start: string, end: string | null) => ({
  name,
  start: at(start),
  end: end === null ? null : at(end),
});

function lanesOf(items: (Timed & { name: string })[]) {
  return Object.fromEntries(
    layLanes(items).map((placed) => [placed.item.name, [placed.lane, placed.lanes]]),
  );
}

describe("lanes", () => {
  it.each([
    {
      case: "three overlapping and a fourth overlapping only the third share three lanes",
      items: [
        item("a", "09:00", "10:00"),
        item("b", "09:15", "10:15"),
        item("c", "09:30", "11:00"),
        item("d", "10:30", "11:30"),
      ],
      lanes: { a: [0, 3], b: [1, 3], c: [2, 3], d: [0, 3] },
    },
    {
      case: "an item starting at the end of every lane starts a new group",
      items: [
        item("a", "09:00", "10:00"),
        item("b", "09:00", "09:30"),
        item("c", "10:00", "11:00"),
      ],
      lanes: { a: [0, 2], b: [1, 2], c: [0, 1] },
    },
    {
      case: "an item without an end lasts thirty minutes",
      items: [item("a", "09:00", null), item("b", "09:20", "10:00"), item("c", "09:30", "10:00")],
      lanes: { a: [0, 2], b: [1, 2], c: [0, 2] },
    },
    {
      case: "input order does not matter",
      items: [item("late", "14:00", "15:00"), item("early", "13:30", "14:30")],
      lanes: { early: [0, 2], late: [1, 2] },
    },
    { case: "nothing", items: [], lanes: {} },
  ])("$case", ({ items, lanes }) => {
    expect(lanesOf(items)).toEqual(lanes);
  });

  it.each([
    {
      placed: { lane: 0, lanes: 1, start: 540, end: 600 },
      box: {
        top: 361,
        height: 38,
        width: "calc((100% - 4px) / 1)",
        left: "calc(2px + 0 * ((100% - 4px) / 1 + 3px))",
      },
    },
    {
      // Ten minutes would be 4.67 px tall; items are at least 16.
      placed: { lane: 2, lanes: 3, start: 0, end: 10 },
      box: {
        top: 1,
        height: 16,
        width: "calc((100% - 10px) / 3)",
        left: "calc(2px + 2 * ((100% - 10px) / 3 + 3px))",
      },
    },
  ])("places lane $placed.lane of $placed.lanes", ({ placed, box }) => {
    expect(laneBox(placed, 40)).toEqual(box);
  });
});
