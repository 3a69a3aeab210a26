// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissNudge, NUDGE_DISMISSED_KEY, openSeparately } from "./separately.ts";

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("opening tabs one by one", () => {
  it("opens each URL in order and shows the nudge with their count", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const nudge = vi.fn();
    await openSeparately(["https://a.test/", "https://b.test/", "https://c.test/"], nudge);
    expect(nudge).toHaveBeenCalledWith(3);
    expect(open.mock.calls.map(([url]) => url)).toEqual([
      "https://a.test/",
      "https://b.test/",
      "https://c.test/",
    ]);
  });

  it("after Don’t show again, still opens the tabs but shows no nudge", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    dismissNudge();
    expect(localStorage.getItem(NUDGE_DISMISSED_KEY)).toBe("1");
    const nudge = vi.fn();
    await openSeparately(["https://a.test/"], nudge);
    expect(nudge).not.toHaveBeenCalled();
    expect(open).toHaveBeenCalledTimes(1);
  });

  it.each(["0", "yes", ""])("a stored %j is not a dismissal", async (stored) => {
    vi.spyOn(window, "open").mockReturnValue(null);
    localStorage.setItem(NUDGE_DISMISSED_KEY, stored);
    const nudge = vi.fn();
    await openSeparately(["https://a.test/"], nudge);
    expect(nudge).toHaveBeenCalledWith(1);
  });

  it("a link that cannot be opened is skipped, and the rest still open", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openSeparately(["javascript:alert(1)", "https://b.test/"], () => {});
    expect(open.mock.calls.map(([url]) => url)).toEqual(["https://b.test/"]);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
