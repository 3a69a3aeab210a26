import { describe, expect, it } from "vitest";
import { FileItem, NoteItem, TasksTab } from "../icons/icons.tsx";
import { BUILT_IN_TAB_IDS, defaultLayout, type TabRef } from "../../data/spaces/tabs.ts";
import { builtInTabs, byLabel, TAB_KINDS, tabIcon, tabKind, tabLabel } from "./registry.ts";

describe("the registry of tab kinds", () => {
  it("has one kind for each built-in tab of the Space record, in its order", () => {
    expect(TAB_KINDS.map((kind) => kind.id)).toEqual(BUILT_IN_TAB_IDS);
  });

  it("adds tabs with the labels a new Space's default layout holds them with", () => {
    const defaults = defaultLayout().tabs;
    expect(builtInTabs().filter((tab) => defaults.some((held) => held.id === tab.id))).toEqual(
      defaults,
    );
  });

  it.each<[string, string, string]>([
    ["a built-in tab", "todo", "Tasks"],
    ["a named note", "note:1", "Plan"],
  ])("%s shows its own label", (_, id, label) => {
    expect(tabLabel({ id, label })).toBe(label);
  });

  it.each<[string, string, string]>([
    ["a note", "note:1", "Untitled note"],
    ["a file", "file:1", ""],
    ["a tab of no known kind", "gone", ""],
  ])("%s without a label shows %j", (_, id, shown) => {
    expect(tabLabel({ id, label: "" })).toBe(shown);
  });

  it("sorts tabs by the label they show", () => {
    const tabs: TabRef[] = [
      { id: "note:1", label: "" },
      { id: "todo", label: "Tasks" },
      { id: "note:2", label: "Agenda" },
    ];
    expect(byLabel(tabs).map((tab) => tab.id)).toEqual(["note:2", "todo", "note:1"]);
  });

  it.each([
    ["todo", TasksTab],
    ["note:1", NoteItem],
    ["file:1", FileItem],
    ["gone", NoteItem],
  ])("the icon of %s", (id, icon) => {
    expect(tabIcon(id)).toBe(icon);
  });

  it("knows no kind for item tabs or unknown ids", () => {
    expect([tabKind("note:1"), tabKind("file:1"), tabKind("calendar")]).toEqual([null, null, null]);
  });
});
