// Space changes made offline through the outbox, against the reference service behind a
// loopback proxy that plays "offline".

import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import type { ServiceRecord } from "../api/client.ts";
import type { AccountSync } from "../sync/account-sync.ts";
import { SpaceQueue } from "./space-queue.ts";
import { markTaskDone, TASK_GONE } from "../../app/tasks/task-operations.ts";
import { QueuedSpaceSource } from "./queued-space-source.ts";
import type { SpaceRecord } from "./space-record.ts";

describe.skipIf(!SERVICE_BIN)("Space changes through the outbox, against the service", () => {
  const scenario = serviceScenarios({ email: "spaces@example.test", directOrigin: "elsewhere" });
  const { newSpace } = scenario;

  /** A device caught up with the service; `requests` lists "METHOD path" of what it sent. */
  async function device() {
    const opened = await scenario.device((parts) => [new SpaceQueue(parts)] as const);
    const { sync, api, queues, requests } = opened;
    const [queue] = queues;
    const source = new QueuedSpaceSource(queue, api);
    await sync.catchUp();
    requests.length = 0;
    const told: (string[] | null)[] = [];
    source.subscribe((ids) => told.push(ids ? [...ids] : null));
    return { ...opened, queue, source, told };
  }

  /**
   * Runs each step with the service out of reach; every change tries to send at once, and the
   * next step comes once that attempt has failed.
   */
  async function offline(sync: AccountSync, ...steps: (() => Promise<unknown>)[]): Promise<void> {
    await scenario.offline(async () => {
      for (const step of steps) {
        await step();
        await sync.flush();
      }
    });
  }

  const shape = (space: SpaceRecord | ServiceRecord | null) =>
    space && {
      id: space.id,
      name: space.name,
      layout: space.layout,
      closed_tabs: space.closed_tabs,
      space_configs: space.space_configs,
      position: space.position,
      updated_at: space.updated_at,
    };

  /** Sends what waits, catches up, and compares every Space with the service's. */
  async function expectInStep(opened: Awaited<ReturnType<typeof device>>) {
    await opened.sync.catchUp();
    expect(await opened.outbox()).toEqual([]);
    const theirs = (await scenario.direct.listSpaces()).map(shape);
    const ours = (await opened.queue.spaces())?.map(shape);
    expect(ours).toEqual(theirs);
  }

  it("two offline renames leave one row with the second name, sent as one change", async () => {
    const space = await newSpace();
    const opened = await device();
    const { source, sync, outbox, requests, told } = opened;
    await offline(
      sync,
      () => source.renameSpace(space, "First"),
      async () => expect((await source.renameSpace(space, "Second"))?.name).toBe("Second"),
    );
    expect(told).toEqual([[space], [space]]);
    expect(await outbox()).toMatchObject([
      { kind: "space:fields", body: { fields: { name: "Second" } } },
    ]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([`PATCH /spaces/${space}`]);
    expect((await scenario.direct.getSpace(space)).name).toBe("Second");
    await expectInStep(opened);
  });

  it("a rename, a tab removal and a rename leave three rows, sent in that order", async () => {
    const space = await newSpace();
    const opened = await device();
    const { source, sync, outbox, requests } = opened;
    await offline(
      sync,
      () => source.renameSpace(space, "First"),
      async () => {
        const removed = await source.removeTab(space, "shortcuts");
        expect(removed?.layout).toMatchObject({ tabs: [{ id: "todo" }, { id: "notes" }] });
      },
      () => source.renameSpace(space, "Second"),
    );
    expect((await outbox()).map((row) => [row.kind, row.body.fields ?? row.body.tab])).toEqual([
      ["space:fields", { name: "First" }],
      ["space:remove-tab", "shortcuts"],
      ["space:fields", { name: "Second" }],
    ]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([
      `PATCH /spaces/${space}`,
      `DELETE /spaces/${space}/tabs/shortcuts`,
      `PATCH /spaces/${space}`,
    ]);
    const theirs = await scenario.direct.getSpace(space);
    expect(theirs.name).toBe("Second");
    expect(JSON.stringify(theirs.layout)).not.toContain("shortcuts");
    await expectInStep(opened);
  });

  it("a Space created, edited and deleted offline leaves nothing and sends nothing", async () => {
    const opened = await device();
    const { source, sync, outbox, requests, db } = opened;
    let id = "";
    const task = {
      id: "t1",
      name: "x",
      priority: "" as const,
      due: null,
      notes: [],
      done: false,
      inProgress: false,
    };
    await offline(
      sync,
      async () => {
        id = (await source.createSpace("Passing")).id;
      },
      () => source.renameSpace(id, "Renamed"),
      () => source.editTasks(id, [{ id: "t1", task, at: new Date().toISOString() }]),
      () => source.deleteSpace(id),
    );
    expect(await outbox()).toEqual([]);
    expect(await db.select("SELECT id FROM spaces WHERE id = ?", [id])).toEqual([]);
    expect((await source.spaces()).map((space) => space.id)).not.toContain(id);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([]);
    await expect(scenario.direct.getSpace(id)).rejects.toMatchObject({ status: 404 });
    await expectInStep(opened);
  });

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

  it("an offline reorder shows at once, ignores unknown ids, and reaches the service", async () => {
    const [a, b] = [await newSpace("A"), await newSpace("B")];
    const opened = await device();
    const { source, sync, told } = opened;
    let shown: SpaceRecord[] = [];
    await offline(sync, async () => {
      shown = await source.reorderSpaces([b, randomUUID(), a, b]);
    });
    expect(told).toEqual([null]);
    expect(shown.slice(0, 2).map((space) => [space.id, space.position])).toEqual([
      [b, 0],
      [a, 1],
    ]);
    expect(shown.map((space) => space.position)).toEqual(shown.map((_, i) => i));
    await sync.flush();
    const theirs = await scenario.direct.listSpaces();
    expect(theirs.slice(0, 2).map((space) => space.id)).toEqual([b, a]);
    await expectInStep(opened);
  });

  it("a change the service refuses because the Space is gone removes it here", async () => {
    const space = await newSpace();
    const opened = await device();
    const { source, sync, db, told } = opened;
    await scenario.direct.deleteSpace(space); // this device has not heard of it yet
    await source.renameSpace(space, "Too late");
    await sync.flush();
    expect(await opened.outbox()).toEqual([]);
    expect(await db.select("SELECT id FROM spaces WHERE id = ?", [space])).toEqual([]);
    expect(await source.space(space)).toBeNull();
    // Told once for the change, once for its refusal.
    expect(told).toEqual([[space], [space]]);
    await expectInStep(opened);
  });
});
