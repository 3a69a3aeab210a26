import { afterAll, describe, expect, it } from "vitest";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import type { TaskEdit } from "../../data/spaces/task-edits.ts";
import { queuedSpaces, spaceRecord } from "../../data/spaces/testing.ts";
import { storeFixture } from "../../data/store/testing.ts";
import { addTask, markTaskDone, TASK_GONE } from "./task-operations.ts";

/** A source holding one Space and recording the edits sent to it. */
function sourceWith(todo: unknown): { source: SpaceSource; sent: TaskEdit[][] } {
  const sent: TaskEdit[][] = [];
  const space = { id: "s1", space_configs: { todo } } as unknown as SpaceRecord;
  const source = {
    space: async (id: string) => (id === "s1" ? space : null),
    editTasks: async (_id: string, edits: TaskEdit[]) => {
      sent.push(edits);
      return space;
    },
  } as unknown as SpaceSource;
  return { source, sent };
}

describe("task operations for other parts of the app", () => {
  it("adds a task with its name on one line, to do", async () => {
    const { source, sent } = sourceWith([]);
    await addTask(source, "s1", { name: " Call\nthe bank ", due: "2025-03-04" });
    expect(sent).toHaveLength(1);
    const [edit] = sent[0] as TaskEdit[];
    expect(edit?.task).toMatchObject({
      name: "Call the bank",
      priority: "",
      due: "2025-03-04",
      notes: [],
      done: false,
      inProgress: false,
    });
    expect(edit?.id).toBe(edit?.task?.id);
  });

  it("refuses a blank name and sends nothing", async () => {
    const { source, sent } = sourceWith([]);
    await expect(addTask(source, "s1", { name: " \n " })).rejects.toThrow("A task needs a name.");
    expect(sent).toEqual([]);
  });

  it("marks a task done, keeping the rest of it", async () => {
    const task = {
      id: "t1",
      name: "Pay",
      priority: "high",
      due: null,
      notes: ["x"],
      done: false,
      inProgress: true,
    };
    const { source, sent } = sourceWith([task]);
    await markTaskDone(source, "s1", "t1");
    expect(sent[0]?.[0]?.task).toEqual({ ...task, done: true });
  });

  it.each([
    ["a task the Space no longer holds", "s1", "gone"],
    ["a Space that no longer exists", "s2", "t1"],
  ])("fails for %s", async (_, spaceId, taskId) => {
    const { source, sent } = sourceWith([{ id: "t1", name: "Pay" }]);
    await expect(markTaskDone(source, spaceId, taskId)).rejects.toThrow(TASK_GONE);
    expect(sent).toEqual([]);
  });
});

describe("task operations on a queued Space source", () => {
  const fixture = storeFixture();
  afterAll(() => fixture.close());

  it("completing a task the Space no longer holds fails with the message", async () => {
    const { source, queue } = await queuedSpaces(fixture);
    await queue.saveSpaces([
      spaceRecord("s1", { space_configs: { todo: [{ id: "t1", name: "x" }] } }),
    ]);
    await source.editTasks("s1", [{ id: "t1", task: null, at: "2025-01-01T00:00:00.000Z" }]);
    await expect(markTaskDone(source, "s1", "t1")).rejects.toThrow(TASK_GONE);
  });
});
