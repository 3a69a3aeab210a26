import { afterAll, describe, expect, it } from "vitest";
import type { ServiceRecord } from "../api/client.ts";
import { ApiError } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { Outbox, type Body } from "../sync/outbox.ts";
import { SpaceQueue, type SpaceApi } from "./space-queue.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const AT = "2025-03-01T09:30:00.000Z";
const LATER = "2025-03-01T09:31:00.000Z";

const leaf = (id: string, tabs: string[], activeTab = tabs[0]) => ({
  type: "leaf",
  id,
  tabs: tabs.map((tab) => ({ id: tab, label: tab })),
  activeTab,
});

function stored(id: string, fields: Record<string, unknown> = {}): ServiceRecord {
  return {
    id,
    name: id,
    layout: leaf("g1", ["todo", "shortcuts", "notes"]),
    ipad_layout: null,
    ipad_closed_tabs: [],
    space_configs: {},
    closed_tabs: [],
    position: null,
    created_at: "2025-01-01T00:00:00.000Z",
    updated_at: "2025-01-02T00:00:00.000Z",
    ...fields,
  };
}

/** A filled copy with a Space queue over a scripted service; `inFlight` plays the sending row. */
async function setUp(options: { filled?: boolean; api?: Partial<SpaceApi> } = {}) {
  const opened =
    options.filled === false ? await fixture.copy(fixture.name()) : await filledCopy(fixture);
  const outbox = { inFlight: null as number | null, flush: async () => {} };
  const queue = new SpaceQueue({
    copy: opened.copy,
    api: (options.api ?? {}) as SpaceApi,
    outbox,
  });
  await opened.copy.filled(); // opens the store
  const rows = async () =>
    (
      await opened.db.select<{ seq: number; kind: string; space_id: string | null; body: string }>(
        "SELECT seq, kind, space_id, body FROM outbox ORDER BY seq",
      )
    ).map((row) => ({ ...row, body: JSON.parse(row.body) as Body }));
  return { queue, outbox, db: opened.db, copy: opened.copy, rows };
}

type Change = [kind: string, space: string | null, body: Body];

const rename = (name: string, at = AT): Change => [
  "space:fields",
  "s1",
  { id: "s1", part: "name", fields: { name }, at },
];
const removeTab = (tab: string): Change => ["space:remove-tab", "s1", { id: "s1", tab, at: AT }];
const task = (id: string, name: string) => ({ id, task: { id, name, done: false }, at: AT });

describe("queueing a Space change", () => {
  it.each<[string, Change[], [string, Body][]]>([
    [
      "two renames leave one row with the second name",
      [rename("A"), rename("B", LATER)],
      [["space:fields", { part: "name", fields: { name: "B" }, at: LATER }]],
    ],
    [
      "a tab removal between two renames keeps all three, in order",
      [rename("A"), removeTab("notes"), rename("B")],
      [
        ["space:fields", { fields: { name: "A" } }],
        ["space:remove-tab", { tab: "notes" }],
        ["space:fields", { fields: { name: "B" } }],
      ],
    ],
    [
      "a name and a layout are different targets",
      [rename("A"), ["space:fields", "s1", { id: "s1", part: "tabs", fields: { layout: null } }]],
      [
        ["space:fields", { part: "name" }],
        ["space:fields", { part: "tabs" }],
      ],
    ],
    [
      "a later layout save keeps the closed tabs of the waiting one",
      [
        ["space:fields", "s1", { id: "s1", part: "tabs", fields: { layout: 1, closed_tabs: [] } }],
        ["space:fields", "s1", { id: "s1", part: "tabs", fields: { layout: 2 }, at: LATER }],
      ],
      [["space:fields", { fields: { layout: 2, closed_tabs: [] }, at: LATER }]],
    ],
    [
      "configs fold by key",
      [
        ["space:config", "s1", { id: "s1", key: "notes", value: 1 }],
        ["space:config", "s1", { id: "s1", key: "shortcuts", value: 2 }],
        ["space:config", "s1", { id: "s1", key: "notes", value: null }],
      ],
      [
        ["space:config", { key: "notes", value: null }],
        ["space:config", { key: "shortcuts", value: 2 }],
      ],
    ],
    [
      "two edits of one task leave the later one, moved last",
      [
        ["space:tasks", "s1", { id: "s1", edits: [task("t1", "first"), task("t2", "other")] }],
        ["space:tasks", "s1", { id: "s1", edits: [task("t1", "second")] }],
      ],
      [["space:tasks", { edits: [task("t2", "other"), task("t1", "second")] }]],
    ],
    [
      "removing the same tab twice in a row is one row; with another removal between, two",
      [removeTab("notes"), removeTab("notes"), removeTab("todo"), removeTab("notes")],
      [
        ["space:remove-tab", { tab: "notes" }],
        ["space:remove-tab", { tab: "todo" }],
        ["space:remove-tab", { tab: "notes" }],
      ],
    ],
    [
      "reorders fold into one",
      [
        ["space:order", null, { ids: ["a", "b"], at: AT }],
        ["space:order", null, { ids: ["b", "a"], at: LATER }],
      ],
      [["space:order", { ids: ["b", "a"], at: LATER }]],
    ],
    [
      "a delete replaces every waiting change of the Space, materials included",
      [
        rename("A"),
        ["folder:create", "s1", { id: "f1" }],
        removeTab("notes"),
        ["space:delete", "s1", { id: "s1" }],
      ],
      [["space:delete", { id: "s1" }]],
    ],
    [
      "a change after a waiting delete is dropped",
      [["space:delete", "s1", { id: "s1" }], rename("A"), ["space:delete", "s1", { id: "s1" }]],
      [["space:delete", { id: "s1" }]],
    ],
    [
      "created, edited and deleted leaves nothing",
      [
        ["space:create", "s1", { id: "s1", name: "New", at: AT }],
        rename("A"),
        ["space:tasks", "s1", { id: "s1", edits: [task("t1", "x")] }],
        ["space:delete", "s1", { id: "s1" }],
      ],
      [],
    ],
    [
      "other Spaces' rows are left alone",
      [
        ["space:fields", "s2", { id: "s2", part: "name", fields: { name: "Other" } }],
        rename("A"),
        ["space:delete", "s1", { id: "s1" }],
      ],
      [
        ["space:fields", { id: "s2" }],
        ["space:delete", { id: "s1" }],
      ],
    ],
  ])("%s", async (_, changes, expected) => {
    const { queue, db, rows } = await setUp();
    for (const [kind, space, body] of changes) {
      if (kind.startsWith("space:")) expect(await queue.queueSpace(kind, space, body)).toBe(true);
      else
        await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, ?)", [
          kind,
          space,
          JSON.stringify(body),
        ]);
    }
    const queued = await rows();
    expect(queued.map((row) => row.kind)).toEqual(expected.map(([kind]) => kind));
    queued.forEach((row, i) => expect(row.body).toMatchObject(expected[i]?.[1] ?? {}));
  });

  it.each<[string, Change, Change, string[]]>([
    ["a rename", rename("A"), rename("B"), ["space:fields", "space:fields"]],
    [
      "a create, then a delete",
      ["space:create", "s1", { id: "s1", name: "New", at: AT }],
      ["space:delete", "s1", { id: "s1" }],
      ["space:create", "space:delete"],
    ],
    [
      "a task edit",
      ["space:tasks", "s1", { id: "s1", edits: [task("t1", "a")] }],
      ["space:tasks", "s1", { id: "s1", edits: [task("t1", "b")] }],
      ["space:tasks", "space:tasks"],
    ],
  ])("never folds into nor drops the row being sent: %s", async (_, first, second, kinds) => {
    const { queue, outbox, rows } = await setUp();
    await queue.queueSpace(...first);
    outbox.inFlight = (await rows())[0]?.seq ?? null;
    await queue.queueSpace(...second);
    expect((await rows()).map((row) => row.kind)).toEqual(kinds);
    expect((await rows())[0]?.body).toEqual(first[2]);
  });

  it("a Space created and deleted before sending is removed from the copy with its materials", async () => {
    const { queue, db, rows } = await setUp();
    await queue.saveSpaces([stored("s1")]); // as if an echo had arrived
    await queue.queueSpace("space:create", "s1", { id: "s1", name: "New", at: AT });
    await db.execute(
      "INSERT INTO uploads (id, space_id, name, size, at) VALUES ('u1', 's1', 'a.pdf', 1, ?)",
      [AT],
    );
    await queue.queueSpace("space:delete", "s1", { id: "s1" });
    expect(await rows()).toEqual([]);
    expect(await db.select("SELECT id FROM spaces")).toEqual([]);
    expect(await db.select("SELECT id FROM uploads")).toEqual([]);
    expect(await queue.space("s1")).toBeNull();
  });

  it("refuses while the copy is not filled, and refuses what is not a Space change", async () => {
    const { queue, rows } = await setUp({ filled: false });
    expect(await queue.queueSpace(...rename("A"))).toBe(false);
    expect(await rows()).toEqual([]);
    expect(await queue.spaces()).toBeNull();
    expect(await queue.space("s1")).toBeUndefined();

    const filled = await setUp();
    await expect(filled.queue.queueSpace("note:text", "s1", {})).rejects.toThrow(/Not a Space/);
    await expect(filled.queue.queueSpace("space:order", "s1", {})).rejects.toThrow(/no Space/);
    await expect(filled.queue.queueSpace("space:delete", null, {})).rejects.toThrow(/a Space/);
  });
});

describe("Spaces with their waiting changes", () => {
  const split = {
    type: "split",
    id: "root",
    direction: "row",
    children: [leaf("g1", ["todo", "notes"]), leaf("g2", ["shortcuts"])],
  };

  it.each<[string, ServiceRecord[], Change[], (ServiceRecord | string)[]]>([
    [
      "sorted: placed by position, then the rest, ties by creation time (missing first)",
      [
        stored("late", { created_at: "2025-05-01T00:00:00.000Z" }),
        stored("second", { position: 1 }),
        stored("undated", { created_at: undefined }),
        stored("tie-b", { position: 0, created_at: "2025-02-02T00:00:00.000Z" }),
        stored("tie-a", { position: 0, created_at: "2025-02-01T00:00:00.000Z" }),
      ],
      [],
      ["tie-a", "tie-b", "second", "undated", "late"],
    ],
    [
      "a reorder places the named Spaces first, once each, ignoring unknown ids",
      [stored("a", { position: 0 }), stored("b", { position: 1 }), stored("c")],
      [["space:order", null, { ids: ["c", "gone", "c", "a"], at: AT }]],
      [
        { id: "c", position: 0 },
        { id: "a", position: 1 },
        { id: "b", position: 2 },
      ],
    ],
    [
      "an offline Space shows in its first form, after a reorder that came before it",
      [stored("a", { position: 0 })],
      [
        ["space:order", null, { ids: ["a"], at: AT }],
        ["space:create", "s1", { id: "s1", name: "New", at: AT }],
      ],
      [
        "a",
        {
          id: "s1",
          name: "New",
          layout: {
            type: "leaf",
            id: "g1",
            tabs: [
              { id: "todo", label: "Tasks" },
              { id: "shortcuts", label: "Shortcuts" },
              { id: "notes", label: "Notes" },
            ],
            activeTab: "todo",
          },
          ipad_layout: null,
          ipad_closed_tabs: [],
          closed_tabs: [],
          space_configs: {},
          position: null,
          created_at: AT,
          updated_at: null,
        },
      ],
    ],
    [
      "fields merge, configs are set and removed",
      [stored("s1", { space_configs: { notes: { view: "grid" }, shortcuts: [1] } })],
      [
        rename("Renamed"),
        ["space:config", "s1", { id: "s1", key: "notes", value: null }],
        ["space:config", "s1", { id: "s1", key: "daily-brief", value: "x" }],
      ],
      [{ id: "s1", name: "Renamed", space_configs: { shortcuts: [1], "daily-brief": "x" } }],
    ],
    [
      "task edits replace in place, remove and append",
      [
        stored("s1", {
          space_configs: {
            todo: [
              { id: "t1", name: "one" },
              { id: "t2", name: "two" },
              { id: "t3", name: "three" },
            ],
          },
        }),
      ],
      [
        [
          "space:tasks",
          "s1",
          {
            id: "s1",
            edits: [
              task("t1", "ONE"),
              { id: "t2", task: null, at: AT },
              task("t4", "four"),
              { id: "t9", task: null, at: AT },
            ],
          },
        ],
      ],
      [
        {
          space_configs: {
            todo: [
              { id: "t1", name: "ONE", done: false },
              { id: "t3", name: "three" },
              { id: "t4", name: "four", done: false },
            ],
          },
        },
      ],
    ],
    [
      "a removed tab leaves the layouts, the closed lists and the configs",
      [
        stored("s1", {
          layout: split,
          ipad_layout: split,
          closed_tabs: [{ id: "daily-brief", label: "Daily Brief" }],
          ipad_closed_tabs: [{ id: "shortcuts", label: "Shortcuts" }],
          space_configs: { shortcuts: [1], todo: [] },
        }),
      ],
      [removeTab("shortcuts"), removeTab("daily-brief")],
      [
        {
          layout: leaf("g1", ["todo", "notes"]),
          ipad_layout: leaf("g1", ["todo", "notes"]),
          closed_tabs: [],
          ipad_closed_tabs: [],
          space_configs: { todo: [] },
        },
      ],
    ],
    [
      "a deleted Space is gone, and changes of an absent Space change nothing",
      [stored("a"), stored("b")],
      [
        ["space:delete", "a", { id: "a" }],
        ["space:fields", "ghost", { id: "ghost", part: "name", fields: { name: "x" } }],
      ],
      ["b"],
    ],
  ])("%s", async (_, spaces, changes, expected) => {
    const { queue } = await setUp();
    await queue.saveSpaces(spaces);
    for (const change of changes) await queue.queueSpace(...change);
    const shown = (await queue.spaces()) ?? [];
    expect(shown.map((space) => space.id)).toEqual(
      expected.map((entry) => (typeof entry === "string" ? entry : (entry.id ?? "s1"))),
    );
    expected.forEach((entry, i) => {
      if (typeof entry !== "string") expect(shown[i]).toMatchObject(entry);
    });
  });

  it("one Space shows its own changes but not reorders", async () => {
    const { queue } = await setUp();
    await queue.saveSpaces([stored("a", { position: 3 }), stored("b")]);
    await queue.queueSpace("space:order", null, { ids: ["b", "a"], at: AT });
    await queue.queueSpace("space:fields", "a", { id: "a", part: "name", fields: { name: "A" } });
    expect(await queue.space("a")).toMatchObject({ name: "A", position: 3 });
    expect((await queue.spaces())?.map((space) => [space.id, space.position])).toEqual([
      ["b", 0],
      ["a", 1],
    ]);
    expect(await queue.space("missing")).toBeNull();
  });
});

describe("Spaces from the service", () => {
  it.each<[string, string | null | undefined, unknown, boolean]>([
    ["none stored", undefined, "2025-01-01T00:00:00.000Z", true],
    ["the stored one has no stamp", null, "2025-01-01T00:00:00.000Z", true],
    ["the stored one has an empty stamp", "", undefined, true],
    ["newer", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.001Z", true],
    ["equal", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z", false],
    ["older", "2025-01-02T00:00:00.000Z", "2025-01-01T00:00:00.000Z", false],
    ["without a stamp over a stamped one", "2025-01-01T00:00:00.000Z", undefined, false],
  ])("an incoming Space is taken when %s: %s", async (_, before, incoming, taken) => {
    const { queue, db } = await setUp();
    if (before !== undefined) {
      await db.execute("INSERT INTO spaces (id, body, updated_at) VALUES ('s1', ?, ?)", [
        JSON.stringify({ id: "s1", name: "old" }),
        before,
      ]);
    }
    const ids = await queue.saveSpaces([
      { id: "s1", name: "new", updated_at: incoming, type: "space", origin: "o" },
      { name: "no id" },
    ]);
    expect(ids).toEqual(taken ? ["s1"] : []);
    const [row] = await db.select<{ body: string }>("SELECT body FROM spaces");
    const body = JSON.parse(row?.body ?? "{}");
    expect(body.name).toBe(taken ? "new" : "old");
    // Only the record's own members are kept.
    expect(Object.keys(body)).not.toContain("origin");
  });

  it("deleting Spaces takes their waiting rows (not the one being sent) and materials", async () => {
    const { queue, outbox, db } = await setUp();
    // More ids than one statement carries.
    const many = Array.from({ length: 450 }, (_, i) => `s${i}`);
    await queue.saveSpaces([...many, "keep"].map((id) => stored(id)));
    for (const [kind, space] of <[string, string][]>[
      ["space:fields", "s0"],
      ["folder:create", "s449"],
      ["space:fields", "s449"],
      ["space:fields", "keep"],
    ]) {
      await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, '{}')", [
        kind,
        space,
      ]);
    }
    outbox.inFlight = 1;
    await db.execute(`
      INSERT INTO folders (id, space_id, body) VALUES ('f1', 's449', '{}'), ('f2', 'keep', '{}');
      INSERT INTO documents (id, space_id, body) VALUES ('d1', 's449', '{}'), ('d2', 'keep', '{}');
      INSERT INTO annotations (id, document_id, body) VALUES ('a1', 'd1', '{}'), ('a2', 'd2', '{}');
      INSERT INTO uploads (id, space_id, name, size, at) VALUES ('u1', 's449', 'x', 1, 'at'),
        ('u2', 'keep', 'y', 1, 'at');`);
    await queue.deleteSpaces(many);
    const ids = async (table: string) =>
      (await db.select<{ id: string }>(`SELECT id FROM ${table} ORDER BY id`)).map((r) => r.id);
    expect(await ids("spaces")).toEqual(["keep"]);
    expect(await db.select("SELECT seq, space_id FROM outbox ORDER BY seq")).toEqual([
      { seq: 1, space_id: "s0" },
      { seq: 4, space_id: "keep" },
    ]);
    expect(await ids("folders")).toEqual(["f2"]);
    expect(await ids("documents")).toEqual(["d2"]);
    expect(await ids("annotations")).toEqual(["a2"]);
    expect(await ids("uploads")).toEqual(["u2"]);
  });
});

describe("sending Space changes", () => {
  const notFound = () => new ApiError("No such Space", { status: 404 });
  const badRequest = () => new ApiError("Bad", { status: 400 });

  /** Sends the queued rows through an outbox; answers what was announced. */
  async function send(context: Awaited<ReturnType<typeof setUp>>) {
    const announced: ChangeSet[] = [];
    context.copy.onChange((change) => announced.push(change));
    const outbox = new Outbox({
      copy: context.copy,
      timers: { setTimeout: () => null, clearTimeout: () => {} },
      warn: () => {},
    });
    for (const [kind, handler] of context.queue.handlers()) outbox.register(kind, handler);
    await outbox.flush();
    return announced.map((change) => [...changed(change, "spaceRows")]);
  }

  async function spaceIds(db: SqlDatabase) {
    return (await db.select<{ id: string }>("SELECT id FROM spaces ORDER BY id")).map((r) => r.id);
  }

  it.each<[string, Change, Partial<SpaceApi>, boolean]>([
    [
      "a rename of a Space the service lost: gone here",
      rename("A"),
      {
        updateSpace: async () => {
          throw notFound();
        },
      },
      false,
    ],
    [
      "a refused rename: kept",
      rename("A"),
      {
        updateSpace: async () => {
          throw badRequest();
        },
      },
      true,
    ],
    [
      "a config of a lost Space: gone here",
      ["space:config", "s1", { id: "s1", key: "k", value: 1 }],
      {
        updateSpace: async () => {
          throw notFound();
        },
      },
      false,
    ],
    [
      "task edits of a lost Space: gone here",
      ["space:tasks", "s1", { id: "s1", edits: [task("t", "x")] }],
      {
        editTasks: async () => {
          throw notFound();
        },
      },
      false,
    ],
    [
      "a tab removal of a lost Space: gone here",
      removeTab("notes"),
      {
        closeTab: async () => {
          throw notFound();
        },
      },
      false,
    ],
    [
      "a refused create: gone here",
      ["space:create", "s1", { id: "s1", name: "x", at: AT }],
      {
        createSpace: async () => {
          throw badRequest();
        },
      },
      false,
    ],
    [
      "a delete of a Space already gone: gone here",
      ["space:delete", "s1", { id: "s1" }],
      {
        deleteSpace: async () => {
          throw notFound();
        },
      },
      false,
    ],
    [
      "a refused delete: kept",
      ["space:delete", "s1", { id: "s1" }],
      {
        deleteSpace: async () => {
          throw badRequest();
        },
      },
      true,
    ],
  ])("%s", async (_, change, api, stays) => {
    const context = await setUp({ api });
    await context.queue.saveSpaces([stored("s1"), stored("other")]);
    await context.queue.queueSpace(...change);
    // A later change of the Space goes with it when the Space goes.
    await context.queue.queueSpace("space:config", "s1", { id: "s1", key: "later", value: 1 });
    const announced = await send(context);
    expect(announced[0]).toEqual(["s1"]);
    expect(await spaceIds(context.db)).toEqual(stays ? ["other", "s1"] : ["other"]);
    if (!stays) expect(await context.rows()).toEqual([]);
  });

  it("an accepted change stores the answer; an accepted order stores the list", async () => {
    const answers: Body[] = [];
    const context = await setUp({
      api: {
        updateSpace: async (id, fields) => {
          answers.push(fields);
          return stored(id, { name: fields.name, updated_at: "2026-01-01T00:00:00.000Z" });
        },
        reorderSpaces: async (ids) =>
          ids.map((id, position) =>
            stored(id, { position, updated_at: "2026-01-01T00:00:00.001Z" }),
          ),
      },
    });
    await context.queue.saveSpaces([stored("s1"), stored("s2")]);
    await context.queue.queueSpace(...rename("Sent"));
    await context.queue.queueSpace("space:order", null, { ids: ["s2", "s1"], at: AT });
    const announced = await send(context);
    expect(answers).toEqual([{ name: "Sent", at: AT }]);
    expect(announced).toEqual([["s1"], ["s2", "s1"]]);
    expect(await context.rows()).toEqual([]);
    expect((await context.queue.spaces())?.map((s) => [s.id, s.position])).toEqual([
      ["s2", 0],
      ["s1", 1],
    ]);
  });
});
