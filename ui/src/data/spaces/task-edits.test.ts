import { describe, expect, it } from "vitest";
import { taskEdits } from "./task-edits.ts";

const AT = "2025-03-01T09:30:00.000Z";
// A task as the Tasks tab stores it; the edits only compare records.
type Task = {
  id: string;
  name: string;
  priority: string;
  due: string | null;
  notes: string[];
  done: boolean;
  inProgress: boolean;
};
const task = (id: string, fields: Partial<Task> = {}): Task => ({
  id,
  name: id,
  priority: "",
  due: null,
  notes: [],
  done: false,
  inProgress: false,
  ...fields,
});

describe("edits between two task lists", () => {
  const a = task("a");
  const b = task("b");
  const c = task("c");

  it.each<[string, Task[], Task[], [string, string | null][]]>([
    ["no change sends nothing", [a, b], [a, b], []],
    ["an equal copy is no change", [a], [{ ...a }], []],
    ["an added task", [a], [a, b], [["b", "b"]]],
    ["a changed task", [a, b], [a, { ...b, done: true }], [["b", "b"]]],
    ["a deleted task", [a, b], [a], [["b", null]]],
    [
      "changes in new-list order, then deletions",
      [a, b, c],
      [{ ...c, name: "C" }, { ...a, notes: ["x"] }, task("d")],
      [
        ["c", "C"],
        ["a", "a"],
        ["d", "d"],
        ["b", null],
      ],
    ],
  ])("%s", (_, before, after, expected) => {
    const edits = taskEdits(before, after, AT);
    expect(edits.map((edit) => [edit.id, edit.task?.name ?? null])).toEqual(expected);
    for (const edit of edits) {
      expect(edit.at).toBe(AT);
      if (edit.task) expect(edit.task).toBe(after.find((t) => t.id === edit.id));
    }
  });
});
