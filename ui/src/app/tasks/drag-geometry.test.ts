import { describe, expect, it } from "vitest";
import { boardTarget, edgeScrollStep, listTarget, type ListSection } from "./drag-geometry.ts";

describe("where a dragged row lands in the list", () => {
  const sections: ListSection[] = [
    { key: "todo", headerCentre: 10, rowCentres: [40, 70, 100] },
    { key: "progress", headerCentre: 140, rowCentres: [170] },
    { key: "done", headerCentre: 210, rowCentres: [] },
  ];

  it.each([
    ["above every header: the first section, first place", 0, "todo", 0],
    ["between rows", 80, "todo", 2],
    ["below the section's last row", 120, "todo", 3],
    ["under the next header", 150, "progress", 0],
    ["after that section's row", 190, "progress", 1],
    ["on a folded section's header", 215, "done", 0],
  ])("%s", (_, centre, section, index) => {
    expect(listTarget(sections, centre)).toEqual({ section, index });
  });

  it("no sections, no target", () => {
    expect(listTarget([], 10)).toBeNull();
  });
});

describe("where a dragged card lands on the board", () => {
  const columns = [
    { key: "todo" as const, centre: 100, cardCentres: [50, 120] },
    { key: "progress" as const, centre: 300, cardCentres: [] },
    { key: "done" as const, centre: 500, cardCentres: [60] },
  ];

  it.each([
    ["nearest column to the pointer", 180, 90, "todo", 1],
    ["past the middle between two columns", 210, 10, "progress", 0],
    ["far right", 900, 100, "done", 1],
    ["above every card", 90, 0, "todo", 0],
  ])("%s", (_, x, centre, section, index) => {
    expect(boardTarget(columns, x, centre)).toEqual({ section, index });
  });
});

describe("edge scrolling", () => {
  const box = { start: 100, end: 500, crossStart: 0, crossEnd: 300 };

  it.each([
    ["outside the bands: still", 300, 150, 16, 0, 0, 0],
    ["at the end edge: full speed", 500, 150, 20, 0, 18, 0],
    ["half way into the end band: half speed", 470, 150, 20, 0, 9, 0],
    ["half way into the start band, backwards", 130, 150, 20, 0, -9, 0],
    ["past the edge counts as the edge", 560, 150, 20, 0, 18, 0],
    ["frames longer than 50 ms count as 50", 500, 150, 400, 0, 45, 0],
    ["outside the container across the axis: still", 500, 400, 20, 0, 0, 0],
  ])("%s", (_, pointer, cross, frame, carry, delta, left) => {
    const step = edgeScrollStep(pointer, cross, box, frame, carry);
    expect(step.delta).toBe(delta);
    expect(step.carry).toBeCloseTo(left, 9);
  });

  it("carries fractions from frame to frame", () => {
    // 1/60 of the band at 900 px/s is 15 px/s: 0.24 px per 16 ms frame.
    let carry = 0;
    let moved = 0;
    for (let frame = 0; frame < 10; frame += 1) {
      const step = edgeScrollStep(441, 150, box, 16, carry);
      moved += step.delta;
      carry = step.carry;
    }
    expect(moved).toBe(2);
    expect(carry).toBeCloseTo(0.4, 9);
  });
});
