import { describe, expect, it } from "vitest";
import {
  collapseName,
  hasNotes,
  keepUnchanged,
  keptNoteLines,
  moveToSection,
  newTask,
  readTasks,
  sectionOf,
  toggleDone,
  type SectionKey,
  type Task,
} from "./task.ts";

const task = (fields: Partial<Task> = {}): Task => ({
  id: "t",
  name: "Read",
  priority: "",
  due: null,
  notes: [],
  done: false,
  inProgress: false,
  ...fields,
});

describe("sections", () => {
  it.each<[Partial<Task>, SectionKey]>([
    [{}, "todo"],
    [{ inProgress: true }, "progress"],
    [{ done: true }, "done"],
    [{ done: true, inProgress: true }, "done"],
  ])("%o is in %s", (fields, expected) => {
    expect(sectionOf(task(fields))).toBe(expected);
  });

  it.each<[Partial<Task>, SectionKey, Partial<Task>]>([
    [{ inProgress: true }, "done", { done: true, inProgress: true }],
    [{}, "done", { done: true, inProgress: false }],
    [{ done: true }, "progress", { done: false, inProgress: true }],
    [{ done: true, inProgress: true }, "todo", { done: false, inProgress: false }],
    [{ inProgress: true }, "todo", { done: false, inProgress: false }],
  ])("moving %o to %s", (fields, section, expected) => {
    expect(moveToSection(task(fields), section)).toMatchObject(expected);
  });

  it.each<[string, Partial<Task>, Partial<Task>]>([
    [
      "un-completing a task that was in progress returns it there",
      { done: true, inProgress: true },
      { done: false, inProgress: true },
    ],
    [
      "un-completing one that never was returns it to To Do",
      { done: true },
      { done: false, inProgress: false },
    ],
    [
      "ticking a task in progress completes it and remembers",
      { inProgress: true },
      { done: true, inProgress: true },
    ],
    ["ticking a task to do completes it", {}, { done: true, inProgress: false }],
  ])("%s", (_, fields, expected) => {
    expect(toggleDone(task(fields))).toMatchObject(expected);
  });
});

describe("names and notes", () => {
  it.each([
    ["  Buy\nmilk \r\n and\tbread  ", "Buy milk and bread"],
    ["one", "one"],
    [" \n\t ", ""],
  ])("collapses %j to %j", (typed, expected) => {
    expect(collapseName(typed)).toBe(expected);
  });

  it("keeps note lines trimmed and drops blank ones", () => {
    expect(keptNoteLines(["  a ", "", "   ", "b"])).toEqual(["a", "b"]);
  });

  it.each<[string[], boolean]>([
    [[], false],
    [["", "  "], false],
    [["", "x"], true],
  ])("notes %j count as notes: %s", (notes, expected) => {
    expect(hasNotes({ notes })).toBe(expected);
  });

  it("a new task has an id, defaults, and is neither done nor in progress", () => {
    const made = newTask({ name: "Call" });
    expect(made).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      name: "Call",
      priority: "",
      due: null,
      notes: [],
      done: false,
      inProgress: false,
    });
  });
});

describe("reading the stored list", () => {
  it("keeps tasks, repairs their members and carries unknown ones", () => {
    const stored = [
      {
        id: "a",
        name: "A",
        priority: "urgent",
        due: "2025-3-4",
        notes: ["x", 4],
        done: "yes",
        extra: 1,
      },
      { name: "no id" },
      null,
      "text",
      {
        id: "b",
        name: "B",
        priority: "low",
        due: "2025-03-04",
        notes: [],
        done: true,
        inProgress: true,
      },
    ];
    expect(readTasks(stored)).toEqual([
      {
        id: "a",
        name: "A",
        priority: "",
        due: null,
        notes: ["x"],
        done: false,
        inProgress: false,
        extra: 1,
      },
      {
        id: "b",
        name: "B",
        priority: "low",
        due: "2025-03-04",
        notes: [],
        done: true,
        inProgress: true,
      },
    ]);
  });

  it.each([null, undefined, {}, "tasks"])("%j holds no tasks", (config) => {
    expect(readTasks(config)).toEqual([]);
  });
});

describe("keeping unchanged tasks", () => {
  const before = [task({ id: "a" }), task({ id: "b", notes: ["x"] }), task({ id: "c" })];

  it.each<[string, Task, boolean]>([
    ["an equal copy is replaced by the earlier object", task({ id: "b", notes: ["x"] }), true],
    ["a changed field is taken", task({ id: "b", notes: ["x"], done: true }), false],
    ["a changed note line is taken", task({ id: "b", notes: ["y"] }), false],
    [
      "a member this version does not know, changed, is taken",
      { ...task({ id: "b", notes: ["x"] }), ...{ extra: 2 } },
      false,
    ],
    ["a task not seen before is taken", task({ id: "new" }), false],
  ])("%s", (_, incoming, kept) => {
    const [a, b] = keepUnchanged(before, [task({ id: "a" }), incoming]);
    expect(a).toBe(before[0]);
    expect(b).toBe(kept ? before[1] : incoming);
  });

  it("follows the new list's order and leaves out removed tasks", () => {
    const next = keepUnchanged(before, [task({ id: "c" }), task({ id: "a" })]);
    expect(next).toEqual([before[2], before[0]]);
    expect(next[0]).toBe(before[2]);
  });
});
