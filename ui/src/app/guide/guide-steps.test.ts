import { describe, expect, it } from "vitest";
import { guideSteps } from "./guide-steps.ts";

describe("the guide's steps", () => {
  it.each([
    [
      { desktop: true, firstRun: true },
      ["space", "tabs", "panes", "highlight", "window", "pill", "start"],
    ],
    [{ desktop: true, firstRun: false }, ["space", "tabs", "panes", "highlight", "window", "pill"]],
    [
      { desktop: false, firstRun: true },
      ["space", "tabs", "panes", "highlight", "window", "start"],
    ],
    [{ desktop: false, firstRun: false }, ["space", "tabs", "panes", "highlight", "window"]],
  ])("%j", (where, pictures) => {
    expect(guideSteps(where).map((step) => step.picture)).toEqual(pictures);
  });
});
