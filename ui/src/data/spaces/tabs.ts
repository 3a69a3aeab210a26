// What a tab is: a built-in tab known by id, or an opened note or file.

import type { PaneLeaf } from "./pane-tree.ts";

export interface TabRef {
  id: string;
  label: string;
}

export const BUILT_IN_TABS: readonly TabRef[] = [
  { id: "todo", label: "Tasks" },
  { id: "shortcuts", label: "Shortcuts" },
  { id: "notes", label: "Notes" },
  { id: "daily-brief", label: "Daily Brief" },
];

const BUILT_IN_IDS = new Set(BUILT_IN_TABS.map((tab) => tab.id));

export function isBuiltInTab(tabId: string): boolean {
  return BUILT_IN_IDS.has(tabId);
}

/** The one pane a new Space starts with; the service makes the same. */
export function defaultLayout(): PaneLeaf {
  return {
    type: "leaf",
    id: "g1",
    tabs: [
      { id: "todo", label: "Tasks" },
      { id: "shortcuts", label: "Shortcuts" },
      { id: "notes", label: "Notes" },
    ],
    activeTab: "todo",
  };
}

export type ItemKind = "note" | "file";

/** `note:<id>` or `file:<id>` for an opened note or file. */
export function itemTabId(kind: ItemKind, id: string): string {
  return `${kind}:${id}`;
}

export function itemKindOf(tabId: string): ItemKind | null {
  if (tabId.startsWith("note:")) return "note";
  if (tabId.startsWith("file:")) return "file";
  return null;
}

/** What a tab shows as its name. */
export function tabLabel(tab: TabRef): string {
  if (tab.label === "" && itemKindOf(tab.id) === "note") return "Untitled note";
  return tab.label;
}

/** Tabs sorted by the label they show. */
export function byLabel(tabs: readonly TabRef[]): TabRef[] {
  return [...tabs].sort((a, b) => tabLabel(a).localeCompare(tabLabel(b)));
}
