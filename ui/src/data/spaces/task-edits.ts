// The change between two task lists, as the edits the Space queue sends.

/** What the Space keeps of a task: a JSON record known by its id. */
export type TaskRecord = { id: string } & Record<string, unknown>;

export interface TaskEdit<T extends TaskRecord = TaskRecord> {
  id: string;
  /** The whole new record, or null to delete. */
  task: T | null;
  at: string;
}

/** New or changed tasks in the new list's order, then deletions; all stamped `at`. */
export function taskEdits<T extends TaskRecord>(
  before: readonly T[],
  after: readonly T[],
  at: string,
): TaskEdit<T>[] {
  const old = new Map(before.map((task) => [task.id, JSON.stringify(task)]));
  const edits: TaskEdit<T>[] = [];
  for (const task of after) {
    if (old.get(task.id) !== JSON.stringify(task)) edits.push({ id: task.id, task, at });
  }
  const kept = new Set(after.map((task) => task.id));
  for (const task of before) {
    if (!kept.has(task.id)) edits.push({ id: task.id, task: null, at });
  }
  return edits;
}
