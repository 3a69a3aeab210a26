import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { planWindow } from "../lib/window-plan.js";

const t = (url, groupName = null) => ({ url, groupName });

describe("planning a window", () => {
  const cases = [
    ["ungrouped tabs only", [t("a"), t("b")], { urls: ["a", "b"], groups: [] }],
    [
      "a General group, then two named groups",
      [t("a"), t("b", "Reading"), t("c", "Reading"), t("d", "Work")],
      {
        urls: ["a", "b", "c", "d"],
        groups: [
          { name: "Reading", indexes: [1, 2] },
          { name: "Work", indexes: [3] },
        ],
      },
    ],
    [
      "a group's tabs apart are gathered where its first tab is",
      [t("a", "Reading"), t("b"), t("c", "Work"), t("d", "Reading")],
      {
        urls: ["a", "d", "b", "c"],
        groups: [
          { name: "Reading", indexes: [0, 1] },
          { name: "Work", indexes: [3] },
        ],
      },
    ],
    [
      "names differing in case are two groups",
      [t("a", "reading"), t("b", "Reading")],
      {
        urls: ["a", "b"],
        groups: [
          { name: "reading", indexes: [0] },
          { name: "Reading", indexes: [1] },
        ],
      },
    ],
    [
      "an empty name is a group without a title, not ungrouped",
      [t("a", ""), t("b")],
      { urls: ["a", "b"], groups: [{ name: "", indexes: [0] }] },
    ],
    [
      "the same URL twice is opened twice",
      [t("a", "G"), t("a", "G")],
      { urls: ["a", "a"], groups: [{ name: "G", indexes: [0, 1] }] },
    ],
  ];
  for (const [name, tabs, expected] of cases) {
    it(name, () => assert.deepEqual(planWindow(tabs), expected));
  }
});
