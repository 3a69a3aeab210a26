import { describe, expect, it, vi } from "vitest";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource, SpacesChanged } from "../../data/spaces/space-source.ts";
import { WorkspaceState } from "./workspace-state.ts";

const record = (id: string, position: number | null = null, name = id) =>
  ({ id, name, position, created_at: id }) as SpaceRecord;

/** A source whose Spaces the test changes, counting the reads made of it. */
function source(initial: SpaceRecord[]) {
  let stored = initial;
  let notify: SpacesChanged = () => {};
  const reads: string[] = [];
  // A held read answers what was stored when it began, once let go.
  const held = new Map<string, Promise<void>>();
  const answer = async <T>(key: string, value: T): Promise<T> => {
    reads.push(key);
    const gate = held.get(key);
    held.delete(key);
    await gate;
    return value;
  };
  const fake = {
    spaces: () => answer("list", stored),
    space: (id: string) => answer(id, stored.find((s) => s.id === id) ?? null),
    subscribe: (listener: SpacesChanged) => {
      notify = listener;
      return () => {};
    },
  } as unknown as SpaceSource;
  return {
    fake,
    reads,
    set: (next: SpaceRecord[]) => (stored = next),
    tell: (ids: string[] | null) => notify(ids ? new Set(ids) : null),
    /** Holds the next read of `key` ("list" or an id); the answer lets it go. */
    hold: (key: string) => {
      let release = () => {};
      held.set(key, new Promise<void>((done) => (release = done)));
      return release;
    },
  };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

/** A workspace that has loaded Spaces "a" and "b" from a fake source. */
async function loaded() {
  const s = source([record("a", 0), record("b", 1)]);
  const state = new WorkspaceState(s.fake);
  state.start();
  await settle();
  return { s, state };
}
const names = (state: WorkspaceState) => {
  const list = state.list.get();
  return list.state === "ready" ? list.spaces.map((s) => s.name) : list.state;
};

describe("the sidebar's list of Spaces", () => {
  it("loads, then re-reads only the Spaces that changed, once per burst", async () => {
    const { s, state } = await loaded();
    expect(names(state)).toEqual(["a", "b"]);

    s.set([record("a", 0, "A2"), record("b", 1, "B2")]);
    s.tell(["a"]);
    s.tell(["a", "b"]);
    await settle();
    expect(names(state)).toEqual(["A2", "B2"]);
    expect(s.reads).toEqual(["list", "a", "b"]);
  });

  it("leaves an open Space to its view, which shows unsaved tab changes, unless it is gone", async () => {
    const { s, state } = await loaded();
    state.views.set("a", { openTab: () => {}, openManage: () => {} });
    s.set([record("a", 0, "A2"), record("b", 1, "B2")]);
    s.tell(["a", "b"]);
    await settle();
    expect(names(state)).toEqual(["a", "B2"]);
    s.set([record("b", 1, "B2")]);
    s.tell(["a"]);
    await settle();
    expect(names(state)).toEqual(["B2"]);
  });

  it("drops a Space that is gone and reloads everything when told about all", async () => {
    const { s, state } = await loaded();
    s.set([record("b", 1)]);
    s.tell(["a"]);
    await settle();
    expect(names(state)).toEqual(["b"]);
    s.set([record("c", 0), record("b", 1)]);
    s.tell(["b"]);
    s.tell(null);
    await settle();
    expect(names(state)).toEqual(["c", "b"]);
    expect(s.reads.slice(-1)).toEqual(["list"]);
  });

  it("a Space updated by its view takes its place in the order", async () => {
    const { state } = await loaded();
    state.put(record("b", null, "renamed"));
    expect(names(state)).toEqual(["a", "renamed"]);
    state.put(record("b", -1, "first"));
    expect(names(state)).toEqual(["first", "a"]);
  });

  // Stale answers came back after the user had dragged the Spaces into a new order and put
  // the old order back for a moment.
  it.each([
    ["a Space's read", ["b"]],
    ["a reload", null],
  ] as const)("%s begun before a new order was shown does not undo it", async (_, told) => {
    const { s, state } = await loaded();
    const release = s.hold(told ? "b" : "list");
    s.tell(told ? [...told] : null);
    await settle();

    const reordered = [record("b", 0), record("a", 1)];
    state.arrange(reordered);
    s.set(reordered);
    release();
    await settle();
    expect(names(state)).toEqual(["b", "a"]);
    // Read once more rather than dropped: the newer answer is the one shown.
    expect(s.reads.slice(-2)).toEqual(told ? ["b", "b"] : ["list", "list"]);
  });

  it("a read begun before a change's write lands is read again once it has", async () => {
    const { s, state } = await loaded();
    let land = () => {};
    const reordered = [record("b", 0), record("a", 1)];
    const written = state.change(
      () => state.arrange(reordered),
      () => new Promise<void>((done) => (land = done)),
    );
    // Told of another change while the order is still on its way: the source has the old one.
    s.tell(null);
    await settle();
    expect(names(state)).toEqual(["b", "a"]);
    s.set(reordered);
    land();
    await written;
    await settle();
    expect(names(state)).toEqual(["b", "a"]);
    expect(s.reads).toEqual(["list", "list", "list"]);
  });

  it("a read is left to a reload started after it", async () => {
    const { s, state } = await loaded();
    const release = s.hold("b");
    s.tell(["b"]);
    await settle();
    s.set([record("a", 0), record("b", 1, "B2")]);
    await state.reload();
    expect(names(state)).toEqual(["a", "B2"]);
    s.set([record("a", 0), record("b", 1, "B3")]);
    release();
    await settle();
    // The held read answered "b" as first stored; it is not shown over the reload's.
    expect(names(state)).toEqual(["a", "B2"]);
  });

  it("a first load that fails says so; a later failure keeps the list", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = source([record("a", 0)]);
    let fail = true;
    const spaces = s.fake.spaces.bind(s.fake);
    s.fake.spaces = async () => {
      if (fail) throw new Error("offline");
      return spaces();
    };
    const state = new WorkspaceState(s.fake);
    state.start();
    await settle();
    expect(names(state)).toBe("failed");
    fail = false;
    await state.reload();
    fail = true;
    await state.reload();
    expect(names(state)).toEqual(["a"]);
  });
});
