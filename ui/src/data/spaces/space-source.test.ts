import { afterEach, describe, expect, it } from "vitest";
import { testClient } from "../../../tests/support/api-client.ts";
import {
  startServer,
  type Recorded,
  type Reply,
  type TestServer,
} from "../../../tests/support/http-server.ts";
import { ServiceSpaceSource } from "./space-source.ts";

const space = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  name: id,
  layout: { type: "leaf", id: "g1", tabs: [{ id: "todo", label: "Tasks" }], activeTab: "todo" },
  space_configs: {},
  closed_tabs: [],
  position: null,
  created_at: "2025-01-01T00:00:00.000Z",
  updated_at: "2025-01-01T00:00:00.000Z",
  ...fields,
});

let server: TestServer | undefined;

afterEach(async () => {
  await server?.close();
  server = undefined;
});

/** A source over a scripted service, and what it told its listeners. */
async function sourceWith(answer: (request: Recorded) => Reply) {
  server = await startServer(answer);
  const source = new ServiceSpaceSource(testClient(server.url));
  const told: (string[] | null)[] = [];
  source.subscribe((ids) => told.push(ids ? [...ids] : null));
  return { source, told, requests: server.requests };
}

describe("Spaces read from the service", () => {
  it("lists Spaces in display order and keeps each for showing at once", async () => {
    const { source } = await sourceWith(() => ({
      body: [space("b", { position: 1 }), { name: "no id" }, space("a", { position: 0 })],
    }));
    const spaces = await source.spaces();
    expect(spaces.map((s) => s.id)).toEqual(["a", "b"]);
    expect(source.cached("b")?.position).toBe(1);
  });

  it("a Space the service no longer has reads as null and leaves the cache", async () => {
    let gone = false;
    const { source } = await sourceWith(() =>
      gone ? { status: 404, body: { detail: "No such Space" } } : { body: space("s1") },
    );
    expect((await source.space("s1"))?.id).toBe("s1");
    gone = true;
    await expect(source.space("s1")).resolves.toBeNull();
    expect(source.cached("s1")).toBeNull();
  });

  it("other failures reach the caller", async () => {
    const { source } = await sourceWith(() => ({ status: 500, body: { detail: "Broken" } }));
    await expect(source.space("s1")).rejects.toMatchObject({ status: 500, message: "Broken" });
    await expect(source.spaces()).rejects.toMatchObject({ status: 500 });
  });

  it("repairs the layout it reads", async () => {
    const { source } = await sourceWith(() => ({
      body: space("s1", {
        layout: {
          type: "leaf",
          id: "g1",
          tabs: [{ id: "calendar" }, { id: "todo", label: "Tasks" }],
          activeTab: "calendar",
        },
      }),
    }));
    expect((await source.space("s1"))?.layout).toEqual({
      type: "leaf",
      id: "g1",
      tabs: [{ id: "todo", label: "Tasks" }],
      activeTab: "todo",
    });
  });
});

describe("Space operations sent to the service", () => {
  it.each<[string, (source: ServiceSpaceSource) => Promise<unknown>, string, object]>([
    ["rename", (s) => s.renameSpace("s1", "New"), "PATCH /spaces/s1", { name: "New" }],
    [
      "save tabs",
      (s) => s.saveTabs("s1", { layout: null, closed_tabs: [{ id: "todo", label: "Tasks" }] }),
      "PATCH /spaces/s1",
      { layout: null, closed_tabs: [{ id: "todo", label: "Tasks" }] },
    ],
    [
      "set a tab config",
      (s) => s.setTabConfig("s1", "notes", { view: "grid" }),
      "PATCH /spaces/s1",
      { space_config_patch: { notes: { view: "grid" } } },
    ],
    [
      "remove a tab config",
      (s) => s.setTabConfig("s1", "notes", null),
      "PATCH /spaces/s1",
      { space_config_patch: { notes: null } },
    ],
    [
      "edit tasks",
      (s) => s.editTasks("s1", [{ id: "t1", task: null, at: "2025-01-01T00:00:00.000Z" }]),
      "POST /spaces/s1/tasks/edits",
      { edits: [{ id: "t1", task: null, at: "2025-01-01T00:00:00.000Z" }] },
    ],
  ])("%s: one call, the answer kept, listeners told", async (_, run, call, body) => {
    const { source, told, requests } = await sourceWith(() => ({
      body: space("s1", { name: "Kept" }),
    }));
    await run(source);
    expect(requests.map((r) => `${r.method} ${r.url.split("?")[0]}`)).toEqual([call]);
    const sent = JSON.parse(requests[0]?.body.toString() ?? "{}");
    expect(sent).toMatchObject(body);
    expect(sent["origin"]).toBe("origin-1");
    expect(source.cached("s1")?.name).toBe("Kept");
    expect(told).toEqual([["s1"]]);
  });

  it("removing a tab sends its id percent-encoded with the time", async () => {
    const { source, requests } = await sourceWith(() => ({ body: space("s1") }));
    await source.removeTab("s1", "note:a/b");
    expect(requests[0]?.method).toBe("DELETE");
    expect(requests[0]?.url).toMatch(/^\/spaces\/s1\/tabs\/note%3Aa%2Fb\?at=.+&origin=origin-1$/);
  });

  it("editing no tasks only reads the Space", async () => {
    const { source, requests, told } = await sourceWith(() => ({ body: space("s1") }));
    await source.editTasks("s1", []);
    expect(requests.map((r) => r.method)).toEqual(["GET"]);
    expect(told).toEqual([]);
  });

  it("an operation on a Space the service no longer has answers null and tells the listeners", async () => {
    const { source, told } = await sourceWith(() => ({
      status: 404,
      body: { detail: "No such Space" },
    }));
    await expect(source.renameSpace("s1", "New")).resolves.toBeNull();
    expect(told).toEqual([["s1"]]);
  });

  it("a refused change is held and shown in every read, until it is sent again or discarded", async () => {
    let refusing = true;
    const { source, told, requests } = await sourceWith((request) =>
      request.method === "GET"
        ? {
            body:
              request.url === "/spaces"
                ? [space("s1", { name: "Old" })]
                : space("s1", { name: "Old" }),
          }
        : refusing
          ? { status: 422, body: { detail: "Bad name" } }
          : { body: space("s1", { name: JSON.parse(request.body.toString()).name }) },
    );
    await expect(source.renameSpace("s1", "New")).resolves.toBeNull();
    expect(told).toEqual([["s1"]]);
    const [change] = source.held.get();
    expect(change).toMatchObject({ kind: "space:fields", spaceId: "s1", reason: "refused" });
    // The service still has the old name; what is read shows the change.
    expect((await source.space("s1"))?.name).toBe("New");
    expect((await source.spaces()).map((s) => s.name)).toEqual(["New"]);
    expect(source.cached("s1")?.name).toBe("New");

    refusing = false;
    await source.retry(change?.key ?? -1);
    expect(JSON.parse(requests.at(-1)?.body.toString() ?? "{}").name).toBe("New");
    expect(source.held.get()).toEqual([]);

    refusing = true;
    await source.renameSpace("s1", "Refused");
    const [again] = source.held.get();
    told.length = 0;
    source.discard(again?.key ?? -1);
    expect(told).toEqual([["s1"]]);
    expect(source.held.get()).toEqual([]);
    expect((await source.space("s1"))?.name).toBe("Old");
  });

  it("task edits the service could not take travel with the next ones", async () => {
    let down = true;
    const { source, requests } = await sourceWith(() =>
      down ? { status: 503, body: { detail: "Busy" } } : { body: space("s1") },
    );
    const edit = (id: string, name: string) => ({
      id,
      task: { id, name },
      at: "2025-01-01T00:00:00.000Z",
    });
    await source.editTasks("s1", [edit("t1", "One"), edit("t2", "Two")]);
    expect(source.held.get()).toMatchObject([{ kind: "space:tasks", reason: "unreachable" }]);
    down = false;
    await source.editTasks("s1", [edit("t1", "One again")]);
    const sent = JSON.parse(requests.at(-1)?.body.toString() ?? "{}");
    expect(sent.edits.map((e: { task: { name: string } }) => e.task.name)).toEqual([
      "Two",
      "One again",
    ]);
    expect(source.held.get()).toEqual([]);
  });

  it("changes held as unreachable are sent again together; refused ones wait for the user", async () => {
    let status = 503;
    const { source, requests } = await sourceWith((request) =>
      status === 200 || request.method === "GET"
        ? { body: space("s1") }
        : { status, body: { detail: "x" } },
    );
    await source.saveTabs("s1", { layout: null });
    status = 422;
    await source.renameSpace("s1", "Refused");
    status = 200;
    requests.length = 0;
    await source.retryUnreachable();
    expect(requests.map((r) => r.method)).toEqual(["PATCH"]);
    expect(source.held.get()).toMatchObject([{ kind: "space:fields", reason: "refused" }]);
  });

  it("creates a Space with a new id and the time", async () => {
    const { source, told, requests } = await sourceWith((request) => ({
      status: 201,
      body: space(JSON.parse(request.body.toString()).id, { name: "Thesis" }),
    }));
    const made = await source.createSpace("Thesis");
    const sent = JSON.parse(requests[0]?.body.toString() ?? "{}");
    expect(sent).toEqual({
      id: made.id,
      name: "Thesis",
      at: expect.stringMatching(/Z$/),
      origin: expect.any(String),
    });
    expect(told).toEqual([[made.id]]);
  });

  it("reorders, telling about every Space", async () => {
    const { source, told, requests } = await sourceWith(() => ({
      body: [space("a", { position: 1 }), space("b", { position: 0 })],
    }));
    const spaces = await source.reorderSpaces(["b", "a"]);
    expect(requests[0]?.method).toBe("PUT");
    expect(JSON.parse(requests[0]?.body.toString() ?? "{}").ids).toEqual(["b", "a"]);
    expect(spaces.map((s) => s.id)).toEqual(["b", "a"]);
    expect(told).toEqual([null]);
  });

  it.each<[number, boolean]>([
    [204, false],
    [404, false],
    [500, true],
  ])(
    "deleting answered %i: held %s, and gone from what is read either way",
    async (status, held) => {
      const { source } = await sourceWith((request) =>
        request.method === "GET"
          ? { body: [space("s1"), space("s2")] }
          : status === 204
            ? { status }
            : { status, body: { detail: "x" } },
      );
      await source.spaces();
      await expect(source.deleteSpace("s1")).resolves.toBeUndefined();
      expect(source.held.get().map((change) => change.kind)).toEqual(held ? ["space:delete"] : []);
      expect(source.held.get().map((change) => change.spaceName)).toEqual(held ? ["s1"] : []);
      expect((await source.spaces()).map((s) => s.id)).toEqual(held ? ["s2"] : ["s1", "s2"]);
    },
  );

  it("reads tab counts, with null for anything that is not a number", async () => {
    const { source } = await sourceWith(() => ({ body: { todo: 3, notes: "many" } }));
    await expect(source.tabCounts("s1")).resolves.toEqual({ todo: 3, notes: null });
  });
});
