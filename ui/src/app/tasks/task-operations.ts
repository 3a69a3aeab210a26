// Task operations for callers outside the Tasks tab (the calendar, reminder actions).

import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import { collapseName, newTask, readTasks, type Priority } from "./task.ts";

export const TASK_GONE = "That task is no longer in this Space.";

/** Adds a task to a Space's To Do list. */
export async function addTask(
  source: SpaceSource,
  spaceId: string,
  fields: { name: string; priority?: Priority; due?: string | null; notes?: string[] },
): Promise<SpaceRecord | null> {
  const name = collapseName(fields.name);
  if (name === "") throw new Error("A task needs a name.");
  const task = newTask({ ...fields, name });
  return source.editTasks(spaceId, [{ id: task.id, task, at: new Date().toISOString() }]);
}

/** Completes a task of a Space; fails when the Space no longer holds it. */
export async function markTaskDone(
  source: SpaceSource,
  spaceId: string,
  taskId: string,
): Promise<SpaceRecord | null> {
  const space = await source.space(spaceId);
  const task = readTasks(space?.space_configs["todo"]).find((held) => held.id === taskId);
  if (!task) throw new Error(TASK_GONE);
  return source.editTasks(spaceId, [
    { id: task.id, task: { ...task, done: true }, at: new Date().toISOString() },
  ]);
}
