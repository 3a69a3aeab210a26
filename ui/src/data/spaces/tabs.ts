// What the Space record knows of tabs: the ids of the built-in ones, the layout a new Space
// starts with, and item tabs (opened notes and files). How a tab looks and what it shows is the
// screens' business.

import type { PaneLeaf } from "./pane-tree.ts";

export interface TabRef {
  id: string;
  label: string;
}

export const BUILT_IN_TAB_IDS: readonly string[] = ["todo", "shortcuts", "notes", "daily-brief"];

const BUILT_IN_IDS = new Set(BUILT_IN_TAB_IDS);

export function isBuiltInTab(tabId: string): boolean {
  return BUILT_IN_IDS.has(tabId);
}

/** The built-in tab that opened notes and files sit beside. */
export const ITEMS_TAB = "notes";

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
