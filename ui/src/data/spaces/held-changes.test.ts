import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import type { Body } from "../sync/outbox.ts";
import { HeldChanges, carry, heldReason, heldText, hold, type HeldChange } from "./held-changes.ts";
import type { SpaceKind } from "./space-overlay.ts";
import { spaceRecord } from "./testing.ts";

const edit = (id: string, name: string) => ({ id, task: { id, name }, at: "t" });

function held(
  key: number,
  kind: SpaceKind,
  spaceId: string | null,
  body: Body,
  made = key,
): HeldChange {
  return { key, kind, spaceId, body, reason: "unreachable", spaceName: null, made };
}

describe("a new change carries what is held for the same target", () => {
  const tasks = held(1, "space:tasks", "s1", {
    id: "s1",
    edits: [edit("t1", "A"), edit("t2", "B")],
  });
  const name = held(2, "space:fields", "s1", { id: "s1", part: "name", fields: { name: "Old" } });
  const other = held(3, "space:tasks", "s2", { id: "s2", edits: [edit("t9", "Z")] });

  it.each<[string, SpaceKind, string, Body, Body, number | null, number[]]>([
    [
      "task edits merge by task id, the new one last",
      "space:tasks",
      "s1",
      { id: "s1", edits: [edit("t1", "A2")] },
      { id: "s1", edits: [edit("t2", "B"), edit("t1", "A2")] },
      1,
      [2, 3],
    ],
    [
      "a rename replaces the held rename",
      "space:fields",
      "s1",
      { id: "s1", part: "name", fields: { name: "New" } },
      { id: "s1", part: "name", fields: { name: "New" } },
      2,
      [1, 3],
    ],
    [
      "a change of something else carries nothing",
      "space:fields",
      "s1",
      { id: "s1", part: "tabs", fields: { layout: null } },
      { id: "s1", part: "tabs", fields: { layout: null } },
      null,
      [1, 2, 3],
    ],
    [
      "a delete takes every held change of its Space along",
      "space:delete",
      "s1",
      { id: "s1" },
      { id: "s1" },
      null,
      [3],
    ],
  ])("%s", (_, kind, spaceId, body, sent, key, left) => {
    const carried = carry([tasks, name, other], { kind, spaceId, body, made: 9 });
    expect(carried.attempt).toEqual({ kind, spaceId, body: sent, made: 9, key });
    expect(carried.held.map((change) => change.key)).toEqual(left);
  });
});

describe("holding a change that failed", () => {
  const failure = { reason: "refused" as const, spaceName: "Work", newKey: 7 };

  it("gets a new key, or keeps the key of the held change it carried", () => {
    const body = { id: "s1", edits: [edit("t1", "A")] };
    const fresh = hold(
      [],
      { kind: "space:tasks", spaceId: "s1", body, made: 1, key: null },
      failure,
    );
    expect(fresh).toEqual([
      {
        key: 7,
        kind: "space:tasks",
        spaceId: "s1",
        body,
        made: 1,
        reason: "refused",
        spaceName: "Work",
      },
    ]);
    const again = hold([], { kind: "space:tasks", spaceId: "s1", body, made: 1, key: 3 }, failure);
    expect(again.map((change) => change.key)).toEqual([3]);
  });

  it.each<[string, number, string]>([
    ["a newer one held meanwhile wins for the task both edit", 5, "Newer"],
    ["an older one held meanwhile gives way", 1, "Mine"],
  ])("%s", (_, heldMade, shown) => {
    const meanwhile = held(
      4,
      "space:tasks",
      "s1",
      { id: "s1", edits: [edit("t1", "Newer")] },
      heldMade,
    );
    const mine = { id: "s1", edits: [edit("t1", "Mine"), edit("t2", "Two")] };
    const [folded, ...rest] = hold(
      [meanwhile],
      { kind: "space:tasks", spaceId: "s1", body: mine, made: 3, key: null },
      failure,
    );
    expect(rest).toEqual([]);
    expect(folded?.key).toBe(4);
    expect(folded?.made).toBe(Math.max(3, heldMade));
    const edits = folded?.body.edits as { id: string; task: { name: string } }[];
    expect(edits.find((e) => e.id === "t1")?.task.name).toBe(shown);
    expect(edits.some((e) => e.id === "t2")).toBe(true);
  });

  it("a held delete of the Space covers a later failure of it; a failed delete replaces its Space's changes", () => {
    const deleting = held(1, "space:delete", "s1", { id: "s1" });
    const rename = { id: "s1", part: "name", fields: { name: "x" } };
    expect(
      hold(
        [deleting],
        { kind: "space:fields", spaceId: "s1", body: rename, made: 2, key: null },
        failure,
      ),
    ).toEqual([deleting]);
    const renamed = held(1, "space:fields", "s1", rename);
    const kept = held(2, "space:fields", "s2", rename);
    const after = hold(
      [renamed, kept],
      { kind: "space:delete", spaceId: "s1", body: { id: "s1" }, made: 3, key: null },
      failure,
    );
    expect(after.map((change) => [change.key, change.kind])).toEqual([
      [2, "space:fields"],
      [7, "space:delete"],
    ]);
  });
});

describe("what reads show of held changes", () => {
  const spaces = [
    spaceRecord("a", { position: 0, space_configs: { todo: [{ id: "t1", name: "Old" }] } }),
    spaceRecord("b", { position: 1 }),
    spaceRecord("c", { position: 2 }),
  ];

  it("each Space with its held changes, in the held order, without a Space deleted", () => {
    const list = new HeldChanges();
    for (const [kind, spaceId, body] of [
      ["space:tasks", "a", { id: "a", edits: [edit("t1", "New")] }],
      ["space:order", null, { ids: ["c", "a", "b"] }],
      ["space:delete", "b", { id: "b" }],
    ] as const) {
      list.hold(list.carry(kind, spaceId, body), new ApiError("down"), null);
    }
    expect(list.showAll(spaces).map((space) => space.id)).toEqual(["c", "a"]);
    const a = list.showOne(spaces[0] as object) as Record<string, unknown>;
    expect(a.space_configs).toEqual({ todo: [{ id: "t1", name: "New" }] });
    expect(a.position).toBe(1);
    expect(list.showOne(spaces[1] as object)).toBeNull();
    // Nothing held: the records as they are.
    const none = new HeldChanges();
    expect(none.showOne(spaces[2] as object)).toBe(spaces[2]);
  });

  it("a change taken out to be sent again no longer shows; a discarded one is gone", () => {
    const list = new HeldChanges();
    list.hold(
      list.carry("space:fields", "a", { id: "a", part: "name", fields: { name: "N" } }),
      new ApiError("down"),
      null,
    );
    const [change] = list.get();
    expect(list.take(change?.key ?? -1)).toMatchObject({ kind: "space:fields", key: change?.key });
    expect(list.get()).toEqual([]);
    expect(list.take(change?.key ?? -1)).toBeNull();
    list.hold(
      list.carry("space:fields", "a", { id: "a", part: "name", fields: { name: "N" } }),
      new ApiError("down"),
      null,
    );
    expect(list.discard(list.get()[0]?.key ?? -1)).toMatchObject({ kind: "space:fields" });
    expect(list.showOne(spaces[0] as object)).toBe(spaces[0]);
  });
});

describe("why a change is held, and what the user reads", () => {
  it.each<[string, unknown, "refused" | "unreachable"]>([
    ["a 422", new ApiError("Bad", { status: 422 }), "refused"],
    ["a 404", new ApiError("Gone", { status: 404 }), "refused"],
    ["no answer", new ApiError("Network down"), "unreachable"],
    ["a 500", new ApiError("Broken", { status: 500 }), "unreachable"],
    ["a 401", new ApiError("Who", { status: 401 }), "unreachable"],
    ["a 429", new ApiError("Slow down", { status: 429 }), "unreachable"],
    ["something thrown that is no service error", new TypeError("fetch failed"), "unreachable"],
  ])("%s is %s", (_, error, reason) => {
    expect(heldReason(error)).toBe(reason);
  });

  it.each<[string, SpaceKind, Body, string | null, string]>([
    ["tasks", "space:tasks", { edits: [] }, null, "Your task changes weren't saved."],
    [
      "a rename",
      "space:fields",
      { part: "name", fields: { name: "Thesis" } },
      null,
      'The new name "Thesis" wasn\'t saved.',
    ],
    ["tabs", "space:fields", { part: "tabs", fields: {} }, null, "Your tab changes weren't saved."],
    [
      "a tab's config",
      "space:config",
      { key: "notes" },
      null,
      "Your changes to a tab weren't saved.",
    ],
    ["a removed tab", "space:remove-tab", { tab: "todo" }, null, "Removing the tab wasn't saved."],
    ["the order", "space:order", { ids: [] }, null, "The new order of your Spaces wasn't saved."],
    ["a delete", "space:delete", {}, "Work", 'Deleting "Work" wasn\'t saved.'],
    [
      "a delete of a Space without a name",
      "space:delete",
      {},
      null,
      "Deleting the Space wasn't saved.",
    ],
    ["a new Space", "space:create", { name: "Home" }, null, 'The new Space "Home" wasn\'t saved.'],
  ])("%s", (_, kind, body, spaceName, text) => {
    const change = { ...held(1, kind, "s1", body), spaceName };
    expect(heldText(change).text).toBe(text);
  });

  it.each<["refused" | "unreachable", SpaceKind, string]>([
    ["refused", "space:tasks", "The service refused them."],
    ["refused", "space:order", "The service refused it."],
    [
      "unreachable",
      "space:tasks",
      "The service couldn't be reached. Trovek tries again when it's back.",
    ],
  ])("%s %s", (reason, kind, detail) => {
    expect(heldText({ ...held(1, kind, "s1", {}), reason }).detail).toBe(detail);
  });
});
