import { describe, expect, it } from "vitest";
import { countText, deleteQuestion, removalAsks, removalQuestion } from "./manage-space.ts";
import type { TabCounts } from "../../data/spaces/space-source.ts";

const counts: TabCounts = { todo: 3, notes: 1, shortcuts: 0 };

describe("Manage Space", () => {
  it.each([
    ["todo", counts, "3 tasks"],
    ["notes", counts, "1 item"],
    ["shortcuts", counts, "0 links"],
    ["shortcuts", { ...counts, shortcuts: 1 }, "1 link"],
    ["todo", null, null],
    ["todo", { ...counts, todo: null }, null],
    ["daily-brief", counts, null],
  ])("%s counted %o reads %j", (tab, given, expected) => {
    expect(countText(tab, given)).toBe(expected);
  });

  it.each([
    ["todo", counts, true],
    ["shortcuts", counts, false],
    ["todo", null, true],
    ["daily-brief", counts, true],
  ])("removing %s with counts %o asks first: %s", (tab, given, expected) => {
    expect(removalAsks(tab, given)).toBe(expected);
  });

  it.each([
    [
      "3 tasks",
      "Remove Tasks and 3 tasks from Thesis?",
      "They're deleted for good. Adding Tasks again starts it empty.",
    ],
    [
      null,
      "Remove Tasks from Thesis?",
      "Its data is deleted for good. Adding Tasks again starts it empty.",
    ],
  ])("the question with count %j", (count, text, detail) => {
    expect(removalQuestion("Tasks", "Thesis", count)).toEqual({ text, detail });
  });

  it("the delete question", () => {
    expect(deleteQuestion("Thesis")).toEqual({
      text: "Delete Thesis and all of its tabs?",
      detail: "Every tab's data goes with it. This can't be undone.",
    });
  });
});
