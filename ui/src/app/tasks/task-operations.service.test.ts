// Task operations on Spaces whose changes go through the outbox, against the reference service
// behind a loopback proxy that plays "offline".

import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { outboxSpaceScenarios } from "../../data/spaces/testing.ts";
import { markTaskDone, TASK_GONE } from "./task-operations.ts";

describe.skipIf(!SERVICE_BIN)("task operations through the outbox, against the service", () => {
  const { scenario, device, offline, expectInStep } = outboxSpaceScenarios({
    email: "tasks@example.test",
    directOrigin: "elsewhere",
  });
  const { newSpace } = scenario;

  it("two edits of one task offline leave one edit, the later; completing a gone task fails", async () => {
    const space = await newSpace();
    const opened = await device();
    const { source, sync, outbox } = opened;
    const task = (name: string) => ({
      id: "t1",
      task: {
        id: "t1",
        name,
        priority: "" as const,
        due: null,
        notes: [],
        done: false,
        inProgress: false,
      },
      at: new Date().toISOString(),
    });
    await offline(
      sync,
      () => source.editTasks(space, [task("first")]),
      () => source.editTasks(space, [task("second")]),
      () => expect(markTaskDone(source, space, "missing")).rejects.toThrow(TASK_GONE),
    );
    const rows = await outbox();
    expect(rows).toHaveLength(1);
    expect(rows[0]?.body.edits).toMatchObject([{ id: "t1", task: { name: "second" } }]);
    await sync.flush();
    const todo = (await scenario.direct.getSpace(space)).space_configs as {
      todo: { id: string; name: string }[];
    };
    expect(todo.todo.map((t) => [t.id, t.name])).toEqual([["t1", "second"]]);
    await expectInStep(opened);
  });
});
