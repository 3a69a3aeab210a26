import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { addChanged, emptyChangeSet } from "../../data/store/change-set.ts";
import { storeFixture } from "../../data/store/testing.ts";
import type { LinkedInk } from "./live.ts";
import { INKED_DELAY_MS, storeInkSaver, storeInkSource } from "./source.ts";
import { inkStroke } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());
afterEach(() => vi.useRealTimers());

async function openCopy() {
  const opened = await fixture.copy(fixture.name());
  await opened.copy.filled();
  return opened.copy;
}

describe("the store as the layer's source", () => {
  it.each([
    ["this note's change with its batch", "ink", "n", false, "batch"],
    ["this note's change without a batch", "ink", "n", false, "reload"],
    ["another note's change", "ink", "m", false, "nothing"],
    ["a wiped copy", "ink", "m", true, "reload"],
    ["a document of the same id", "documents", "n", false, "nothing"],
  ])("%s", async (_name, key, id, wiped, heard) => {
    const copy = await openCopy();
    const told: (LinkedInk | null)[] = [];
    storeInkSource(copy, { noteId: "n" }).subscribe((linked) => told.push(linked));
    const change = emptyChangeSet();
    addChanged(change, key as "ink", [id]);
    change.wiped = wiped;
    if (heard === "batch") change.linked = { strokes: [], ops: [] };
    copy.announce(change);
    expect(told).toEqual(heard === "nothing" ? [] : [heard === "batch" ? change.linked : null]);
  });

  it("reads a document's strokes for a document", async () => {
    const copy = await openCopy();
    const saver = storeInkSaver(copy, { documentId: "d" });
    const stroke = inkStroke([[1, 2]], { note_id: null, document_id: "d" });
    const { ops: _none, ...row } = stroke;
    expect(await saver.saveStrokes([row])).toBe(true);
    const source = storeInkSource(copy, { documentId: "d" });
    expect((await source.load())?.map((s) => s.id)).toEqual([stroke.id]);
    expect([source.belongs(row), source.belongs({ ...row, document_id: "e" })]).toEqual([
      true,
      false,
    ]);
  });
});

describe("marking the note inked", () => {
  it(`happens once, ${INKED_DELAY_MS} ms after the last save`, () => {
    vi.useFakeTimers();
    const marks: number[] = [];
    const saver = storeInkSaver({} as never, { noteId: "n" }, () => marks.push(Date.now()));
    saver.markInked?.();
    vi.advanceTimersByTime(INKED_DELAY_MS - 1);
    saver.markInked?.();
    vi.advanceTimersByTime(INKED_DELAY_MS - 1);
    expect(marks).toHaveLength(0);
    vi.advanceTimersByTime(1);
    saver.markInked?.();
    vi.advanceTimersByTime(INKED_DELAY_MS * 2);
    expect(marks).toHaveLength(1);
  });
});
