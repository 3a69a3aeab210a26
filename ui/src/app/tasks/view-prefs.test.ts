// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { readFolds, readView, saveFolds, saveView } from "./view-prefs.ts";

describe("the Tasks tab's view and folds on this device", () => {
  beforeEach(() => localStorage.clear());

  it.each<[string | null, "list" | "board"]>([
    [null, "list"],
    ["board", "board"],
    ["list", "list"],
    ["grid", "list"],
  ])("a stored view %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("trovek:tasks-view:s1", stored);
    expect(readView("s1")).toBe(expected);
  });

  it("keeps the view per Space, and under none without one", () => {
    saveView("s1", "board");
    saveView(null, "board");
    expect(localStorage.getItem("trovek:tasks-view:none")).toBe("board");
    expect(readView("s2")).toBe("list");
    expect(readView("s1")).toBe("board");
  });

  it.each<[string | null, object]>([
    [null, { todo: false, progress: false, done: true }],
    ["not json", { todo: false, progress: false, done: true }],
    ['{"todo":true,"done":false}', { todo: true, progress: false, done: false }],
    ['{"todo":"yes","progress":1,"done":null}', { todo: false, progress: false, done: true }],
    ["[true]", { todo: false, progress: false, done: true }],
  ])("stored folds %j read as %o", (stored, expected) => {
    if (stored !== null) localStorage.setItem("trovek:tasks-folds:s1", stored);
    expect(readFolds("s1")).toEqual(expected);
  });

  it("saves folds as JSON", () => {
    saveFolds("s1", { todo: true, progress: false, done: false });
    expect(readFolds("s1")).toEqual({ todo: true, progress: false, done: false });
  });
});
