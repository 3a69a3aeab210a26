import { describe, expect, it } from "vitest";
import { ConfigEdits, type Configs } from "./config-edits.ts";

describe("reconciling tab configs with a newer copy", () => {
  const local: Configs = { todo: [{ id: "t1", name: "local" }], notes: { view: "grid" } };

  it.each<[string, (edits: ConfigEdits) => number, Configs, Configs | "same"]>([
    [
      "nothing in flight: every key takes the incoming value",
      (edits) => edits.stamp(),
      { todo: [{ id: "t1", name: "remote" }], notes: { view: "grid" } },
      { todo: [{ id: "t1", name: "remote" }], notes: { view: "grid" } },
    ],
    [
      "a key still being sent keeps its local value",
      (edits) => {
        edits.begin("todo");
        return edits.stamp();
      },
      { todo: [], notes: { view: "list" } },
      { todo: [{ id: "t1", name: "local" }], notes: { view: "list" } },
    ],
    [
      "a key edited after the copy was asked for keeps its local value, even when finished",
      (edits) => {
        const stamp = edits.stamp();
        edits.begin("notes")();
        return stamp;
      },
      { todo: [{ id: "t1", name: "local" }], notes: { view: "list" } },
      "same",
    ],
    [
      "a key whose edit finished before the copy was asked for takes the incoming value",
      (edits) => {
        edits.begin("notes")();
        return edits.stamp();
      },
      { todo: [{ id: "t1", name: "local" }], notes: { view: "list" } },
      { todo: [{ id: "t1", name: "local" }], notes: { view: "list" } },
    ],
    [
      "keys absent from the incoming copy are dropped",
      (edits) => edits.stamp(),
      { todo: [{ id: "t1", name: "local" }] },
      { todo: [{ id: "t1", name: "local" }] },
    ],
    [
      "a key being edited that the copy lacks stays",
      (edits) => {
        edits.begin("notes");
        return edits.stamp();
      },
      { todo: [{ id: "t1", name: "local" }] },
      "same",
    ],
    [
      "a key deleted here while its deletion is in flight stays deleted",
      (edits) => {
        edits.begin("shortcuts");
        return edits.stamp();
      },
      { ...local, shortcuts: { windows: [] } },
      "same",
    ],
    [
      "new keys arrive",
      (edits) => edits.stamp(),
      { ...local, shortcuts: { windows: [] } },
      { ...local, shortcuts: { windows: [] } },
    ],
    [
      "equal values leave the object unchanged",
      (edits) => edits.stamp(),
      structuredClone(local),
      "same",
    ],
  ])("%s", (_, prepare, incoming, expected) => {
    const edits = new ConfigEdits();
    const stamp = prepare(edits);
    const result = edits.reconcile(local, incoming, stamp);
    if (expected === "same") expect(result).toBe(local);
    else expect(result).toEqual(expected);
  });

  it("counts overlapping edits of one key until the last finishes", () => {
    const edits = new ConfigEdits();
    const first = edits.begin("todo");
    const second = edits.begin("todo");
    const stamp = edits.stamp();
    first();
    first();
    expect(edits.reconcile(local, { ...local, todo: [] }, stamp)).toBe(local);
    second();
    expect(edits.reconcile(local, { ...local, todo: [] }, stamp)).toEqual({ ...local, todo: [] });
  });
});
