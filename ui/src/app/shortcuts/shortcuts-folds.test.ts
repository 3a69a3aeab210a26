// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { readShortcuts } from "./shortcuts-config.ts";
import { collapsedIds, groupFoldId, readFolded, toggleFold } from "./shortcuts-folds.ts";

const windows = readShortcuts({
  windows: [
    { id: "w1", name: "A", collapsed: true, groups: [{ id: "g1", name: "G", collapsed: true }] },
    { id: "w2", name: "B", groups: [{ id: "general", collapsed: true }] },
  ],
});

beforeEach(() => {
  localStorage.clear();
});

describe("folded windows and groups", () => {
  it("start as the config marks them collapsed, until the user folds something", () => {
    expect(readFolded("s1")).toBeNull();
    expect([...collapsedIds(windows)]).toEqual(["w1", "g1", "w2:general"]);
  });

  it("are kept per Space once the user folds something, even when nothing stays folded", () => {
    let folded = collapsedIds(windows);
    folded = toggleFold("s1", folded, "w1");
    folded = toggleFold("s1", folded, "g1");
    folded = toggleFold("s1", folded, "w2:general");
    expect([...(readFolded("s1") ?? [])]).toEqual([]);
    expect(readFolded("s2")).toBeNull();
    toggleFold("s1", folded, "w2");
    expect(localStorage.getItem("trovek.shortcuts-folded.s1")).toBe('["w2"]');
  });

  it("each window's General group folds on its own", () => {
    const [first, second] = windows as [(typeof windows)[0], (typeof windows)[0]];
    const general = (w: typeof first) => w.groups.find((g) => g.id === "general")!;
    expect(groupFoldId(first, general(first))).not.toBe(groupFoldId(second, general(second)));
    expect(groupFoldId(first, first.groups[1]!)).toBe("g1");
  });

  it.each(["not json", '{"w1":true}', "null"])(
    "an unreadable kept value %j reads as nothing kept",
    (kept) => {
      localStorage.setItem("trovek.shortcuts-folded.s1", kept);
      expect(readFolded("s1")).toBeNull();
    },
  );

  it("kept ids that are not text are skipped", () => {
    localStorage.setItem("trovek.shortcuts-folded.s1", '["w1", 3, null]');
    expect([...(readFolded("s1") ?? [])]).toEqual(["w1"]);
  });
});
