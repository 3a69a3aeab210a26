// The Tasks tab as the workspace sees it. Its config is the task list; a change of it is sent
// as the edits of the tasks that changed.

import { TasksTab as TasksIcon } from "../icons/icons.tsx";
import { lazyContent } from "../tab-kinds/lazy-content.tsx";
import type { TabKind } from "../tab-kinds/tab-kind.ts";
import { taskEdits } from "../../data/spaces/task-edits.ts";
import { readTasks } from "./task.ts";

export const tasksTab: TabKind = {
  id: "todo",
  label: "Tasks",
  Icon: TasksIcon,
  Content: lazyContent(async () => (await import("./TasksTab.tsx")).TasksTab),
  counted: ["task", "tasks"],
  sendConfig(source, spaceId, before, after) {
    const edits = taskEdits(readTasks(before), readTasks(after), new Date().toISOString());
    return edits.length === 0 ? null : source.editTasks(spaceId, edits);
  },
};
