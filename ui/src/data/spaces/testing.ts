// Fixtures for tests of the Space sources, here and in the screens that use them: a service held
// in memory behind a queued source on a store copy, and devices against the reference service.

import { expect } from "vitest";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import type { ServiceRecord } from "../api/client.ts";
import { ApiError } from "../api/errors.ts";
import { filledCopy, type storeFixture } from "../store/testing.ts";
import type { AccountSync } from "../sync/account-sync.ts";
import { QueuedSpaceSource } from "./queued-space-source.ts";
import { SpaceQueue } from "./space-queue.ts";
import type { SpaceRecord } from "./space-record.ts";
import type { SpaceService } from "./space-source.ts";

/** The origin id of the page under test. */
export const THIS_PAGE = "this-page";

export function spaceRecord(id: string, fields: ServiceRecord = {}): ServiceRecord {
  return {
    id,
    name: id,
    layout: null,
    space_configs: {},
    closed_tabs: [],
    position: null,
    created_at: "2025-01-01T00:00:00.000Z",
    updated_at: "2025-01-02T00:00:00.000Z",
    ...fields,
  };
}

/** A service holding Spaces in memory; `down` makes every call fail as if offline. */
export function fakeSpaceService() {
  const spaces = new Map<string, ServiceRecord>();
  const calls: string[] = [];
  let stamp = 0;
  const state = { down: false };
  const reach = (call: string) => {
    calls.push(call);
    if (state.down) throw new ApiError("Network down");
  };
  const found = (id: string) => {
    const space = spaces.get(id);
    if (!space) throw new ApiError("No such Space", { status: 404 });
    return space;
  };
  const save = (space: ServiceRecord) => {
    const saved = {
      ...space,
      updated_at: `2026-01-01T00:00:00.${String(++stamp).padStart(3, "0")}Z`,
    };
    spaces.set(String(space.id), saved);
    return saved;
  };
  const service = {
    originId: THIS_PAGE,
    listSpaces: async () => (reach("list"), [...spaces.values()]),
    getSpace: async (id: string) => (reach(`get ${id}`), found(id)),
    createSpace: async (body: { id: string; name: string; at: string }) => (
      reach("create"),
      save(spaceRecord(body.id, { name: body.name, created_at: body.at }))
    ),
    updateSpace: async (id: string, fields: ServiceRecord) => (
      reach(`update ${id}`),
      save({ ...found(id), ...fields })
    ),
    editTasks: async (id: string) => (reach(`tasks ${id}`), save(found(id))),
    closeTab: async (id: string) => (reach(`close ${id}`), save(found(id))),
    reorderSpaces: async (ids: string[]) => (
      reach("order"),
      ids.map((id, position) => save({ ...found(id), position }))
    ),
    deleteSpace: async (id: string) => (reach(`delete ${id}`), found(id), spaces.delete(id), null),
    getTabStats: async () => ({ todo: 0, notes: 0, shortcuts: 0 }),
  };
  return { service: service as unknown as SpaceService, spaces, calls, state };
}

/**
 * A queued Space source on a copy of `fixture` (filled unless told otherwise) over the fake
 * service; `told` lists what its listeners heard, `kinds` the kinds waiting in the outbox.
 */
export async function queuedSpaces(
  fixture: ReturnType<typeof storeFixture>,
  options: { filled?: boolean } = {},
) {
  const opened =
    options.filled === false ? await fixture.copy(fixture.name()) : await filledCopy(fixture);
  const fake = fakeSpaceService();
  const outbox = { inFlight: null, flush: async () => {} };
  const queue = new SpaceQueue({
    copy: opened.copy,
    api: fake.service as never,
    outbox,
  });
  const source = new QueuedSpaceSource(queue, fake.service);
  const told: (string[] | null)[] = [];
  source.subscribe((ids) => told.push(ids ? [...ids] : null));
  await opened.copy.filled(); // opens the store
  const kinds = async () =>
    (await opened.db.select<{ kind: string }>("SELECT kind FROM outbox ORDER BY seq")).map(
      (row) => row.kind,
    );
  return { ...fake, ...opened, queue, source, told, kinds };
}

/**
 * Devices whose Space changes go through the outbox to the reference service, behind a proxy
 * that plays "offline". Call inside a `describe`: the service starts before its tests.
 */
export function outboxSpaceScenarios(options: Parameters<typeof serviceScenarios>[0]) {
  const scenario = serviceScenarios(options);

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

  return { scenario, device, offline, expectInStep };
}
