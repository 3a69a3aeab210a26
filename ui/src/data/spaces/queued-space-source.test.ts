import { afterAll, describe, expect, it, vi } from "vitest";
import { changeSetOf, emptyChangeSet, type ChangeSet } from "../store/change-set.ts";
import { storeFixture } from "../store/testing.ts";
import type { QueuedSpaceSource } from "./queued-space-source.ts";
import { queuedSpaces, spaceRecord, THIS_PAGE } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const setUp = (options: { filled?: boolean } = {}) => queuedSpaces(fixture, options);

describe("Space operations on a filled copy", () => {
  it.each<[string, (source: QueuedSpaceSource) => Promise<unknown>, string, string[] | null]>([
    ["rename", (s) => s.renameSpace("s1", "Renamed"), "space:fields", ["s1"]],
    ["save tabs", (s) => s.saveTabs("s1", { layout: null }), "space:fields", ["s1"]],
    ["set a config", (s) => s.setTabConfig("s1", "notes", { a: 1 }), "space:config", ["s1"]],
    ["remove a tab", (s) => s.removeTab("s1", "notes"), "space:remove-tab", ["s1"]],
    [
      "edit tasks",
      (s) => s.editTasks("s1", [{ id: "t1", task: null, at: "2025-01-01T00:00:00.000Z" }]),
      "space:tasks",
      ["s1"],
    ],
    ["reorder", (s) => s.reorderSpaces(["s1"]), "space:order", null],
    ["delete", (s) => s.deleteSpace("s1"), "space:delete", ["s1"]],
  ])("%s waits in the outbox and tells the listeners at once", async (_, run, kind, told) => {
    const context = await setUp();
    await context.queue.saveSpaces([spaceRecord("s1")]);
    await run(context.source);
    expect(context.calls).toEqual([]);
    expect(await context.kinds()).toEqual([kind]);
    expect(context.told).toEqual([told]);
  });

  it("answers the Space as it now shows, and keeps it for showing at once", async () => {
    const { source, queue } = await setUp();
    await queue.saveSpaces([spaceRecord("s1", { space_configs: { notes: 1 } })]);
    const renamed = await source.renameSpace("s1", "Renamed");
    expect(renamed).toMatchObject({ id: "s1", name: "Renamed" });
    expect(source.cached("s1")?.name).toBe("Renamed");
    expect((await source.setTabConfig("s1", "notes", null))?.space_configs).toEqual({});
    expect(await source.spaces()).toMatchObject([{ id: "s1", name: "Renamed" }]);
  });

  it("a created Space shows at once; a deleted one leaves the cache and the list", async () => {
    const { source } = await setUp();
    const made = await source.createSpace("Thesis");
    expect(made).toMatchObject({ name: "Thesis", updated_at: null, position: null });
    expect(made.layout?.type).toBe("leaf");
    expect(source.cached(made.id)?.name).toBe("Thesis");
    await source.deleteSpace(made.id);
    expect(source.cached(made.id)).toBeNull();
    expect(await source.spaces()).toEqual([]);
    expect(await source.space(made.id)).toBeNull();
  });

  it("a Space read alone takes its place from a waiting reorder, as the list shows it", async () => {
    const { source, queue } = await setUp();
    await queue.saveSpaces([spaceRecord("a", { position: 0 }), spaceRecord("b", { position: 1 })]);
    await source.reorderSpaces(["b", "a"]);
    expect((await source.spaces()).map((space) => [space.id, space.position])).toEqual([
      ["b", 0],
      ["a", 1],
    ]);
    expect((await source.space("a"))?.position).toBe(1);
    expect((await source.space("b"))?.position).toBe(0);
  });

  it("editing no tasks only reads the Space", async () => {
    const { source, queue, kinds, told } = await setUp();
    await queue.saveSpaces([spaceRecord("s1")]);
    expect((await source.editTasks("s1", []))?.id).toBe("s1");
    expect(await kinds()).toEqual([]);
    expect(told).toEqual([]);
  });
});

describe("Space operations while the copy is not filled", () => {
  it("call the service and keep its answer in the copy", async () => {
    const { source, spaces, calls, db, kinds, told } = await setUp({ filled: false });
    spaces.set("s1", spaceRecord("s1"));
    const renamed = await source.renameSpace("s1", "Direct");
    expect(calls).toEqual(["update s1"]);
    expect(renamed?.name).toBe("Direct");
    expect(await kinds()).toEqual([]);
    const [row] = await db.select<{ body: string }>("SELECT body FROM spaces WHERE id = 's1'");
    expect(JSON.parse(row?.body ?? "{}").name).toBe("Direct");
    expect(told).toEqual([["s1"]]);

    await source.deleteSpace("s1");
    expect(calls).toEqual(["update s1", "delete s1"]);
    expect(await db.select("SELECT id FROM spaces")).toEqual([]);
  });

  it("a Space the service lost is removed from the copy too", async () => {
    const { source, queue, db } = await setUp({ filled: false });
    await queue.saveSpaces([spaceRecord("s1")]);
    expect(await source.renameSpace("s1", "x")).toBeNull();
    expect(await db.select("SELECT id FROM spaces")).toEqual([]);
  });

  it("a direct change that cannot reach the service is held and shown, then queued once the copy is filled", async () => {
    const { source, spaces, state, copy, kinds, told } = await setUp({ filled: false });
    spaces.set("s1", spaceRecord("s1"));
    await source.space("s1");
    state.down = true;
    await expect(source.renameSpace("s1", "Offline")).resolves.toMatchObject({ name: "Offline" });
    expect(source.held.get()).toMatchObject([{ kind: "space:fields", reason: "unreachable" }]);
    // A read answered from what was remembered still shows it.
    expect((await source.space("s1"))?.name).toBe("Offline");
    expect(told).toEqual([["s1"]]);

    copy.markFilled();
    copy.announce({ ...emptyChangeSet(), filled: true });
    await vi.waitFor(async () => expect(await kinds()).toEqual(["space:fields"]));
    expect(source.held.get()).toEqual([]);
    expect((await source.space("s1"))?.name).toBe("Offline");
  });

  it("reads remember the service's answers and give them back while offline", async () => {
    const { source, spaces, state, db } = await setUp({ filled: false });
    spaces.set("s1", spaceRecord("s1", { position: 1 }));
    spaces.set("s2", spaceRecord("s2", { position: 0 }));
    expect((await source.spaces()).map((space) => space.id)).toEqual(["s2", "s1"]);
    expect((await source.space("s1"))?.id).toBe("s1");
    const keys = await db.select<{ key: string }>("SELECT key FROM remembered ORDER BY key");
    expect(keys.map((row) => row.key)).toEqual(["space:s1", "spaces"]);
    // The single read is kept in the copy as well.
    expect(await db.select("SELECT id FROM spaces")).toEqual([{ id: "s1" }]);

    state.down = true;
    expect((await source.spaces()).map((space) => space.id)).toEqual(["s2", "s1"]);
    expect((await source.space("s1"))?.id).toBe("s1");
    await expect(source.space("s2")).rejects.toThrow("Network down");
  });
});

describe("what the copy and the live feed tell the Space listeners", () => {
  it.each<[string, ChangeSet, (string[] | null)[]]>([
    ["a fill tells about every Space", { ...emptyChangeSet(), filled: true }, [null]],
    ["a wipe tells about every Space", { ...emptyChangeSet(), wiped: true }, [null]],
    ["changed Space rows name those", changeSetOf({ spaceRows: ["a", "b"] }), [["a", "b"]]],
    ["other changes are not about Spaces", changeSetOf({ spaces: ["a"] }), []],
  ])("%s", async (_, change, expected) => {
    const { copy, told, source } = await setUp();
    copy.announce(change);
    expect(told).toEqual(expected);
    source.close();
    copy.announce({ ...emptyChangeSet(), filled: true });
    expect(told).toEqual(expected);
  });

  it.each<[string, string, (string[] | null)[]]>([
    ["from another page is stored and told", "other-page", [["s1"]]],
    ["from this page is stored, not told", THIS_PAGE, []],
  ])("a pushed Space %s", async (_, origin, expected) => {
    const { source, told, queue } = await setUp();
    await source.takeSpaceEvent({
      ...spaceRecord("s1", { name: "Pushed" }),
      type: "space",
      origin,
    });
    expect(await queue.space("s1")).toMatchObject({ name: "Pushed" });
    expect(told).toEqual(expected);
  });

  it.each<[string, string | null, string, (string[] | null)[]]>([
    ["from another page", "s1", "other-page", [["s1"]]],
    ["from this page", "s1", THIS_PAGE, []],
    ["naming no Space", null, "other-page", [null]],
  ])("a Space gone %s", async (_, spaceId, origin, expected) => {
    const { source, told, queue, db } = await setUp();
    await queue.saveSpaces([spaceRecord("s1")]);
    await source.space("s1");
    await source.takeGone(spaceId, origin);
    expect(told).toEqual(expected);
    const left = spaceId ? [] : [{ id: "s1" }];
    expect(await db.select("SELECT id FROM spaces")).toEqual(left);
    expect(source.cached("s1") === null).toBe(spaceId !== null);
  });
});
