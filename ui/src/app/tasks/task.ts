// A task of a Space's to-do list and the rules that change one.

export type Priority = "" | "high" | "medium" | "low";

// A type rather than an interface: a task is also a plain JSON record.
export type Task = {
  id: string;
  name: string;
  priority: Priority;
  /** A calendar date, year-month-day, or null. */
  due: string | null;
  notes: string[];
  done: boolean;
  /** Kept when completed, so un-completing goes back to In Progress. */
  inProgress: boolean;
};

export type SectionKey = "todo" | "progress" | "done";

export const SECTIONS: readonly { key: SectionKey; label: string }[] = [
  { key: "todo", label: "To Do" },
  { key: "progress", label: "In Progress" },
  { key: "done", label: "Completed" },
];

export const PRIORITIES: readonly {
  value: Priority;
  label: string;
  badge: string;
  className: string;
}[] = [
  { value: "", label: "No priority", badge: "—", className: "tasks-badge-none" },
  { value: "high", label: "High", badge: "High", className: "tasks-badge-high" },
  { value: "medium", label: "Medium", badge: "Med", className: "tasks-badge-medium" },
  { value: "low", label: "Low", badge: "Low", className: "tasks-badge-low" },
];

export function priorityOf(value: Priority) {
  return (
    PRIORITIES.find((entry) => entry.value === value) ??
    (PRIORITIES[0] as (typeof PRIORITIES)[number])
  );
}

export function sectionOf(task: Task): SectionKey {
  if (task.done) return "done";
  return task.inProgress ? "progress" : "todo";
}

export function moveToSection(task: Task, section: SectionKey): Task {
  switch (section) {
    case "done":
      return { ...task, done: true };
    case "progress":
      return { ...task, done: false, inProgress: true };
    case "todo":
      return { ...task, done: false, inProgress: false };
  }
}

/** The check box: a completed task goes back where it was, any other is completed. */
export function toggleDone(task: Task): Task {
  if (!task.done) return moveToSection(task, "done");
  return moveToSection(task, task.inProgress ? "progress" : "todo");
}

/** A name on one line: runs of white space, line breaks included, become one space. */
export function collapseName(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** The lines of a notes field worth keeping: trimmed, blank ones dropped. */
export function keptNoteLines(lines: readonly string[]): string[] {
  return lines.map((line) => line.trim()).filter((line) => line !== "");
}

export function hasNotes(task: Pick<Task, "notes">): boolean {
  return task.notes.some((line) => line.trim() !== "");
}

export function newTask(fields: {
  name: string;
  priority?: Priority;
  due?: string | null;
  notes?: string[];
}): Task {
  return {
    id: crypto.randomUUID(),
    name: fields.name,
    priority: fields.priority ?? "",
    due: fields.due ?? null,
    notes: fields.notes ?? [],
    done: false,
    inProgress: false,
  };
}

const PRIORITY_VALUES = new Set<unknown>(["", "high", "medium", "low"]);
const DATE = /^\d{4}-\d{2}-\d{2}$/;

/**
 * The task list of a Space's `todo` config; entries that are not tasks are left out. Members
 * this version does not know are carried along, so an edit here does not drop them.
 */
export function readTasks(config: unknown): Task[] {
  if (!Array.isArray(config)) return [];
  const tasks: Task[] = [];
  for (const entry of config) {
    if (typeof entry !== "object" || entry === null) continue;
    const raw = entry as Record<string, unknown>;
    if (typeof raw["id"] !== "string" || raw["id"] === "") continue;
    tasks.push({
      ...raw,
      id: raw["id"],
      name: typeof raw["name"] === "string" ? raw["name"] : "",
      priority: PRIORITY_VALUES.has(raw["priority"]) ? (raw["priority"] as Priority) : "",
      due: typeof raw["due"] === "string" && DATE.test(raw["due"]) ? raw["due"] : null,
      notes: Array.isArray(raw["notes"])
        ? raw["notes"].filter((line): line is string => typeof line === "string")
        : [],
      done: raw["done"] === true,
      inProgress: raw["inProgress"] === true,
    });
  }
  return tasks;
}

/**
 * The new list with every task that did not change replaced by its earlier object, so views
 * can skip what is the same object as before.
 */
export function keepUnchanged(previous: readonly Task[], next: readonly Task[]): Task[] {
  const before = new Map(previous.map((task) => [task.id, task]));
  return next.map((task) => {
    const held = before.get(task.id);
    return held !== undefined && (held === task || JSON.stringify(held) === JSON.stringify(task))
      ? held
      : task;
  });
}
