import { describe, expect, it } from "vitest";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import type { TaskEdit } from "../../data/spaces/task-edits.ts";
import { tasksTab } from "./tasks-kind.ts";

const task = (id: string, name: string) => ({
  id,
  name,
  priority: "",
  due: null,
  notes: [],
  done: false,
  inProgress: false,
});

/** A source recording the task edits sent to it. */
function recordingSource() {
  const sent: [string, TaskEdit[]][] = [];
  const source = {
    editTasks: async (id: string, edits: TaskEdit[]) => {
      sent.push([id, edits]);
      return null;
    },
  } as unknown as SpaceSource;
  return { source, sent };
}

describe("the Tasks tab's config changes", () => {
  it.each<[string, unknown[], unknown[], [string, string | null][]]>([
    ["a new task", [], [task("a", "Pay")], [["a", "Pay"]]],
    ["a renamed task", [task("a", "Pay")], [task("a", "Pay rent")], [["a", "Pay rent"]]],
    ["a removed task", [task("a", "Pay"), task("b", "Call")], [task("b", "Call")], [["a", null]]],
  ])("send %s as its edit", async (_, before, after, expected) => {
    const { source, sent } = recordingSource();
    await tasksTab.sendConfig?.(source, "s1", before, after);
    expect(sent.map(([id]) => id)).toEqual(["s1"]);
    const edits = sent[0]?.[1] ?? [];
    expect(edits.map((edit) => [edit.id, (edit.task?.name as string | undefined) ?? null])).toEqual(
      expected,
    );
  });

  it("send nothing when no task changed", () => {
    const { source, sent } = recordingSource();
    expect(tasksTab.sendConfig?.(source, "s1", [task("a", "Pay")], [task("a", "Pay")])).toBeNull();
    expect(sent).toEqual([]);
  });
});
