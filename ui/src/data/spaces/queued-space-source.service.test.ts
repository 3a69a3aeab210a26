// Space changes made offline through the outbox, against the reference service behind a
// loopback proxy that plays "offline".

import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import type { SpaceRecord } from "./space-record.ts";
import { outboxSpaceScenarios } from "./testing.ts";

describe.skipIf(!SERVICE_BIN)("Space changes through the outbox, against the service", () => {
  const { scenario, device, offline, expectInStep } = outboxSpaceScenarios({
    email: "spaces@example.test",
    directOrigin: "elsewhere",
  });
  const { newSpace } = scenario;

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
