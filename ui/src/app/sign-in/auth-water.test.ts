import { describe, expect, it } from "vitest";
import { RING_PERIOD_MS, ringsAt } from "./auth-water.ts";

describe("the sign-in rings", () => {
  it("at the start of a cycle: four rings, the one just born being invisible", () => {
    const rings = ringsAt(0, 1000, false);
    // Phases 0.2, 0.4, 0.6, 0.8; phase 0 has no opacity and is skipped.
    expect(rings).toHaveLength(4);
    const [first] = rings;
    expect(first?.radius).toBeCloseTo((1 - 0.8 ** 2.4) * 0.62 * 1000, 6);
    expect(first?.alpha).toBeCloseTo(Math.sin(Math.PI * 0.2) * 0.2 * (1 - 0.55 * 0.2), 6);
    expect(first?.lineWidth).toBeCloseTo(1.48, 6);
  });

  it("repeat every 9 seconds and grow as time passes", () => {
    const now = ringsAt(1234, 800, false);
    const cycles = ringsAt(RING_PERIOD_MS * 3 + 1234, 800, false);
    expect(cycles).toHaveLength(now.length);
    cycles.forEach((ring, i) => expect(ring.radius).toBeCloseTo(now[i]!.radius, 6));
    const early = ringsAt(100, 800, false);
    const later = ringsAt(400, 800, false);
    expect(later[0]!.radius).toBeGreaterThan(early[0]!.radius);
  });

  it("skip a ring whose opacity is 0.002 or less", () => {
    // At phase 0.997 the opacity is about 0.0017: only four rings are drawn.
    const time = 0.997 * RING_PERIOD_MS;
    expect(ringsAt(time, 1000, false)).toHaveLength(4);
    expect(ringsAt(time - 0.01 * RING_PERIOD_MS, 1000, false)).toHaveLength(5);
  });

  it("stand still at phases 0.34 and 0.66 with reduced motion", () => {
    const still = ringsAt(0, 600, true);
    expect(ringsAt(5000, 600, true)).toEqual(still);
    expect(still.map((ring) => ring.lineWidth)).toEqual([1 + 0.6 * 0.66, 1 + 0.6 * 0.34]);
    expect(still[1]!.radius).toBeCloseTo((1 - 0.34 ** 2.4) * 0.62 * 600, 6);
  });
});
