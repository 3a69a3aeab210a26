import { afterEach, describe, expect, it, vi } from "vitest";
import { countPages, pagesToDraw, type SheetLayout } from "./page-count.ts";
import { PageCountTracker, SAVE_DELAY_MS } from "./page-count-tracker.ts";

// Breaker tops of n drawn pages: page k's text ends at 960 + (k - 1) × 1057.
const breakers = (n: number) => Array.from({ length: n }, (_, k) => 960 + k * 1057);
const layout = (textBottom: number, drawn: number): SheetLayout => ({
  textBottom,
  breakerTops: breakers(drawn),
  lastBreakerBottom: drawn ? breakers(drawn).at(-1)! + 96 : 0,
});

describe("counting the pages the text fills", () => {
  it.each<[string, SheetLayout, number]>([
    ["no pages drawn, nothing written", layout(0, 0), 1],
    ["no pages drawn, a page and a line", layout(900, 0), 2],
    ["no pages drawn, exactly two pages", layout(1728, 0), 2],
    ["two drawn, text on the first", layout(400, 2), 1],
    ["two drawn, text on the second", layout(1500, 2), 2],
    ["three drawn, text on the first", layout(400, 3), 1],
    ["five drawn, text ending on the third", layout(2500, 5), 3],
    ["text right at the first breaker", layout(960, 3), 1],
    ["two drawn, text past the last breaker by a line", layout(2113 + 30, 2), 3],
    ["two drawn, text past the last breaker by two pages", layout(2113 + 864 + 1, 2), 4],
  ])("%s", (_, sheet, pages) => expect(countPages(sheet)).toBe(pages));

  it.each<[number, number, number]>([
    [1, 2, 2],
    [2, 2, 3],
    [1, 5, 5],
    [7, 5, 8],
  ])("%d counted with a minimum of %d draws %d", (counted, minimum, drawn) =>
    expect(pagesToDraw(counted, minimum)).toBe(drawn),
  );
});

describe("the saved page count", () => {
  afterEach(() => vi.useRealTimers());

  function tracker(pageCount: number, save = vi.fn(() => Promise.resolve())) {
    vi.useFakeTimers();
    return { save, pages: new PageCountTracker(pageCount, save, () => Promise.resolve()) };
  }

  it.each<[number, number]>([
    [0, 2],
    [1, 2],
    [2, 2],
    [6, 6],
  ])("a stored count of %d keeps at least %d pages", (stored, minimum) =>
    expect(tracker(stored).pages.minimumPages).toBe(minimum),
  );

  it("ink keeps a page free after the last page it reaches", () => {
    const { pages } = tracker(2);
    expect([pages.inkReaches(1), pages.inkReaches(4), pages.inkReaches(3)]).toEqual([
      false,
      true,
      false,
    ]);
    expect(pages.minimumPages).toBe(5);
  });

  it.each<[string, number, boolean, number[]]>([
    ["text changed", 0, true, [4]],
    ["ink grew the pages", 3, false, [4]],
    ["ink within the saved pages, text unchanged", 1, false, []],
  ])("keeps the pages settled after %s", async (_, inkPage, textChanged, saved) => {
    const { pages, save } = tracker(2);
    pages.inkReaches(inkPage);
    pages.settled(4, textChanged);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(save.mock.calls).toEqual(saved.map((count) => [count]));
  });

  it("keeps the pages ink asked for once they are drawn, and only once", async () => {
    const { pages, save } = tracker(2);
    pages.inkReaches(3);
    pages.settled(2, false);
    pages.settled(4, false);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    pages.settled(4, false);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(save).toHaveBeenCalledExactlyOnceWith(4);
  });

  it("saves a grown count 800 ms after the last change, once", async () => {
    const { pages, save } = tracker(2);
    pages.changed(3);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    pages.changed(4);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledExactlyOnceWith(4);
    expect(pages.minimumPages).toBe(4);
  });

  it("never saves a count that does not grow", async () => {
    const { pages, save } = tracker(5);
    pages.changed(5);
    pages.changed(3);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(save).not.toHaveBeenCalled();
  });

  it("goes back to the count it had when a save fails, and tries again on the next change", async () => {
    const save = vi.fn((): Promise<void> => Promise.reject(new Error("offline")));
    const { pages } = tracker(2, save);
    pages.changed(3);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(save).toHaveBeenCalledWith(3);
    expect(pages.minimumPages).toBe(2);
    save.mockImplementation(() => Promise.resolve());
    pages.changed(3);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(2);
    expect(pages.minimumPages).toBe(3);
  });

  it("waits for the fonts before it measures what to save", async () => {
    vi.useFakeTimers();
    let fontsLoaded = () => {};
    const save = vi.fn(() => Promise.resolve());
    const pages = new PageCountTracker(2, save, () => new Promise<void>((r) => (fontsLoaded = r)));
    pages.changed(3);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(save).not.toHaveBeenCalled();
    fontsLoaded();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledWith(3);
  });
});
