// The change between two task lists, as the edits the Space queue sends.

import type { Task } from "./task.ts";

export interface TaskEdit {
  id: string;
  /** The whole new record, or null to delete. */
  task: Task | null;
  at: string;
}

/** New or changed tasks in the new list's order, then deletions; all stamped `at`. */
export function taskEdits(before: readonly Task[], after: readonly Task[], at: string): TaskEdit[] {
  const old = new Map(before.map((task) => [task.id, JSON.stringify(task)]));
  const edits: TaskEdit[] = [];
  for (const task of after) {
    if (old.get(task.id) !== JSON.stringify(task)) edits.push({ id: task.id, task, at });
  }
  const kept = new Set(after.map((task) => task.id));
  for (const task of before) {
    if (!kept.has(task.id)) edits.push({ id: task.id, task: null, at });
  }
  return edits;
}
