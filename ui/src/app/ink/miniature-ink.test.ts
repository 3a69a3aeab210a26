import { afterAll, describe, expect, it, vi } from "vitest";
import { addChanged, emptyChangeSet, type ChangeSet } from "../../data/store/change-set.ts";
import type { LocalCopy } from "../../data/store/local-copy.ts";
import { storeFixture, strokeRow } from "../../data/store/testing.ts";
import { MINIATURES_HELD, MiniatureInk, miniatureInk } from "./miniature-ink.ts";
import { storeInkSaver } from "./source.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

/** A filled copy holding a stroke on the first page of notes "n" and "m". */
async function openCopy(): Promise<LocalCopy> {
  const { copy } = await fixture.copy(fixture.name());
  await copy.filled();
  await copy.saveStrokes([
    strokeRow("n1", { note_id: "n", points: [[10, 20]] }),
    strokeRow("m1", { note_id: "m", points: [[30, 40]] }),
  ]);
  return copy;
}

/** The cache over the copy, counting the store reads of each note. */
function watched(copy: LocalCopy, ink = new MiniatureInk(copy)) {
  const reads = vi.spyOn(copy, "noteFirstPageStrokes");
  const told: string[] = [];
  ink.subscribe("n", () => told.push("n"));
  ink.subscribe("m", () => told.push("m"));
  const ids = async (noteId: string) => (await ink.strokes(noteId)).map((p) => p.stroke.id);
  const readsOf = (noteId: string) => reads.mock.calls.filter(([id]) => id === noteId).length;
  return { ink, told, ids, readsOf };
}

function change(edit: (change: ChangeSet) => void): ChangeSet {
  const made = emptyChangeSet();
  edit(made);
  return made;
}

describe("the ink of note miniatures", () => {
  it("is read from the store once while the note's ink stays as it was", async () => {
    const { ids, readsOf } = watched(await openCopy());
    expect(await ids("n")).toEqual(["n1"]);
    expect(await ids("n")).toEqual(["n1"]);
    expect(await ids("m")).toEqual(["m1"]);
    expect([readsOf("n"), readsOf("m")]).toEqual([1, 1]);
  });

  it("keeps the notes looked at last, up to a bound, and reads the others again", async () => {
    const { ids, readsOf } = watched(await openCopy());
    await ids("n");
    await ids("m");
    for (let i = 2; i < MINIATURES_HELD; i++) await ids(`x${i}`);
    // Looked at again, "n" is now the last to go; one more note sends "m" away.
    await ids("n");
    await ids("y");
    expect(await ids("n")).toEqual(["n1"]);
    expect(await ids("m")).toEqual(["m1"]);
    expect([readsOf("n"), readsOf("m")]).toEqual([1, 2]);
  });

  it.each<[string, (change: ChangeSet) => void, string[]]>([
    ["this note's ink arriving", (c) => addChanged(c, "ink", ["n"]), ["n"]],
    ["another note's ink arriving", (c) => addChanged(c, "ink", ["m"]), ["m"]],
    ["a Space's note list changing", (c) => addChanged(c, "spaces", ["n"]), []],
    ["a document's ink of the same id", (c) => addChanged(c, "documents", ["n"]), []],
    ["the copy wiped", (c) => (c.wiped = true), ["n", "m"]],
    ["the copy filled anew", (c) => (c.filled = true), ["n", "m"]],
  ])("%s: notes read again %j", async (_name, edit, again) => {
    const copy = await openCopy();
    const { told, ids, readsOf } = watched(copy);
    await ids("n");
    await ids("m");
    copy.announce(change(edit));
    expect(told.sort()).toEqual([...again].sort());
    await ids("n");
    await ids("m");
    expect([readsOf("n"), readsOf("m")]).toEqual([
      again.includes("n") ? 2 : 1,
      again.includes("m") ? 2 : 1,
    ]);
  });

  it("shows ink arriving from elsewhere once the copy announces it", async () => {
    const copy = await openCopy();
    const { ids } = watched(copy);
    expect(await ids("n")).toEqual(["n1"]);
    const origin = "tablet-run";
    const stroke = strokeRow("n2", { note_id: "n", origin, seq: 1, points: [[50, 60]] });
    expect(
      await copy.receiveLink({ origin, from: 0, through: 1, strokes: [stroke], ops: [] }),
    ).toBe(true);
    expect(await ids("n")).toEqual(["n1", "n2"]);
  });

  it("shows ink written here once its saver has stored it; other notes stay as read", async () => {
    const copy = await openCopy();
    // The saver tells the copy's one shared cache.
    const { told, ids, readsOf } = watched(copy, miniatureInk(copy));
    await ids("n");
    await ids("m");
    const saver = storeInkSaver(copy, { noteId: "n" });
    expect(await saver.saveStrokes([strokeRow("n3", { note_id: "n" })])).toBe(true);
    expect(told).toEqual(["n"]);
    expect(await ids("n")).toEqual(["n1", "n3"]);
    const move = { id: "o1", stroke_id: "n3", op: "move", payload: { x: 0, y: 0, page: 2 } };
    expect(await saver.saveOps([move])).toBe(true);
    expect(told).toEqual(["n", "n"]);
    // Moved to page 2: no longer on the miniature.
    expect(await ids("n")).toEqual(["n1"]);
    expect(readsOf("m")).toBe(1);
  });

  it.each<[string, Parameters<typeof strokeRow>[1], string | null]>([
    ["a stroke on page 2", { page: 2 }, null],
    ["a stroke on page 1", { page: 1 }, "s"],
  ])("leaves out what is not on the first page: %s", async (_name, fields, shown) => {
    const copy = await openCopy();
    await copy.saveStrokes([strokeRow("s", { note_id: "x", ...fields })]);
    const { ids } = watched(copy);
    expect(await ids("x")).toEqual(shown ? [shown] : []);
  });

  it("does not keep a failed read: the next look asks the store again", async () => {
    const copy = await openCopy();
    const reads = vi
      .spyOn(copy, "noteFirstPageStrokes")
      .mockRejectedValueOnce(new Error("the host went away"));
    const ink = new MiniatureInk(copy);
    await expect(ink.strokes("n")).rejects.toThrow("the host went away");
    expect((await ink.strokes("n")).map((p) => p.stroke.id)).toEqual(["n1"]);
    expect(reads).toHaveBeenCalledTimes(2);
  });
});
