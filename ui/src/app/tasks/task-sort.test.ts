import { describe, expect, it } from "vitest";
import type { Task } from "./task.ts";
import { drawnRows, groupTasks, keepSections, noMatchText } from "./task-sort.ts";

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

describe("sorting a section", () => {
  it.each<[string, Task[], string[]]>([
    [
      "a due date but no priority sorts before high priority without one",
      [task("high", { priority: "high" }), task("dated", { due: "2025-05-01" })],
      ["dated", "high"],
    ],
    [
      "earlier dates first",
      [
        task("may", { due: "2025-05-01" }),
        task("march", { due: "2025-03-04" }),
        task("lastyear", { due: "2024-12-31" }),
      ],
      ["lastyear", "march", "may"],
    ],
    [
      "same date: high, medium, low, none",
      [
        task("none", { due: "2025-05-01" }),
        task("low", { due: "2025-05-01", priority: "low" }),
        task("high", { due: "2025-05-01", priority: "high" }),
        task("medium", { due: "2025-05-01", priority: "medium" }),
      ],
      ["high", "medium", "low", "none"],
    ],
    [
      "equal tasks keep the list order",
      [task("b", { priority: "low" }), task("a", { priority: "low" }), task("c")],
      ["b", "a", "c"],
    ],
  ])("%s", (_, tasks, expected) => {
    expect(groupTasks(tasks, "").todo.map((t) => t.id)).toEqual(expected);
  });
});

describe("grouping and searching", () => {
  const tasks = [
    task("Write report", { notes: ["ask Mia about the figures"] }),
    task("Book flights", { inProgress: true }),
    task("Pay rent", { done: true }),
    task("Call bank", { done: true, inProgress: true }),
  ];

  it("splits into the three sections", () => {
    const sections = groupTasks(tasks, "");
    expect(sections.todo.map((t) => t.id)).toEqual(["Write report"]);
    expect(sections.progress.map((t) => t.id)).toEqual(["Book flights"]);
    expect(sections.done.map((t) => t.id)).toEqual(["Pay rent", "Call bank"]);
  });

  it.each([
    ["  BOOK ", ["Book flights"]],
    ["figures", ["Write report"]],
    ["a", ["Write report", "Pay rent", "Call bank"]],
    ["   ", ["Write report", "Book flights", "Pay rent", "Call bank"]],
    ["zebra", []],
  ])("searching %j finds %j", (search, expected) => {
    const sections = groupTasks(tasks, search);
    expect([...sections.todo, ...sections.progress, ...sections.done].map((t) => t.id)).toEqual(
      expected,
    );
  });

  it.each([
    ["  zebra ", 'No tasks match "zebra"'],
    ["bank", null],
    ["", null],
  ])("with search %j the empty text is %j", (search, expected) => {
    expect(noMatchText(groupTasks(tasks, search), search)).toBe(expected);
  });

  it("an empty list without a search shows the sections, not the empty text", () => {
    expect(noMatchText(groupTasks([], ""), "")).toBeNull();
  });
});

describe("keeping unchanged sections", () => {
  const a = task("a");
  const b = task("b");
  const done = task("done", { done: true });

  it("keeps a section holding the same tasks in order and takes the others", () => {
    const previous = groupTasks([a, b, done], "");
    const ticked = { ...b, done: true };
    const next = keepSections(previous, groupTasks([a, ticked, done], ""));
    expect(next.progress).toBe(previous.progress);
    expect(next.todo).not.toBe(previous.todo);
    expect(next.todo).toEqual([a]);
    expect(next.done).toEqual([ticked, done]);
  });

  it.each<[string, Task[]]>([
    ["a task of its own replaced", [task("a", { name: "A2" }), b]],
    ["the same tasks in another order", [b, a]],
    ["one more task", [a, b, task("c")]],
  ])("takes the new section for %s", (_, tasks) => {
    const previous = groupTasks([a, b], "");
    const fresh = groupTasks(tasks, "");
    expect(keepSections(previous, fresh).todo).toBe(fresh.todo);
  });

  it("takes everything new when there is nothing before", () => {
    const fresh = groupTasks([a], "");
    expect(keepSections(null, fresh)).toBe(fresh);
  });
});

describe("rows drawn under a limit", () => {
  const sections = groupTasks(
    [
      ...["t1", "t2", "t3"].map((id) => task(id)),
      ...["p1", "p2"].map((id) => task(id, { inProgress: true })),
      ...["d1", "d2"].map((id) => task(id, { done: true })),
    ],
    "",
  );
  const open = { todo: false, progress: false, done: false };

  it.each<[string, typeof open, number | null, Record<string, number>]>([
    ["no limit draws every row", open, null, { todo: 3, progress: 2, done: 2 }],
    ["a limit fills the sections in order", open, 4, { todo: 3, progress: 1, done: 0 }],
    ["a limit within the first section", open, 2, { todo: 2, progress: 0, done: 0 }],
    [
      "a folded section uses none of it",
      { ...open, todo: true },
      4,
      { todo: 3, progress: 2, done: 2 },
    ],
    ["a limit above the count draws all", open, 50, { todo: 3, progress: 2, done: 2 }],
  ])("%s", (_, folds, limit, expected) => {
    expect(drawnRows(sections, folds, limit)).toEqual(expected);
  });
});
