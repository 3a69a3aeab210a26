// Every kind of tab, and what the workspace asks of them: a tab's kind, icon and label.

import type { ComponentType } from "react";
import { dailyBriefTab } from "../daily-brief/daily-brief-kind.tsx";
import { fileItem } from "../documents/file-kind.ts";
import type { IconProps } from "../icons/icons.tsx";
import { noteItem, notesTab } from "../notes/notes-kind.ts";
import { shortcutsTab } from "../shortcuts/shortcuts-kind.ts";
import { tasksTab } from "../tasks/tasks-kind.ts";
import { itemKindOf, type TabRef } from "../../data/spaces/tabs.ts";
import type { ItemTabKind, TabKind } from "./tab-kind.ts";

/** The built-in tabs. */
export const TAB_KINDS: readonly TabKind[] = [tasksTab, shortcutsTab, notesTab, dailyBriefTab];

const ITEM_KINDS: readonly ItemTabKind[] = [noteItem, fileItem];

export function tabKind(tabId: string): TabKind | null {
  return TAB_KINDS.find((kind) => kind.id === tabId) ?? null;
}

export function itemTabKind(tabId: string): ItemTabKind | null {
  const kind = itemKindOf(tabId);
  return ITEM_KINDS.find((entry) => entry.kind === kind) ?? null;
}

/** Every built-in tab as a Space holds it once added. */
export function builtInTabs(): TabRef[] {
  return TAB_KINDS.map((kind) => ({ id: kind.id, label: kind.label }));
}

/** The icon of a tab; one of no known kind looks like a note. */
export function tabIcon(tabId: string): ComponentType<IconProps> {
  return (tabKind(tabId) ?? itemTabKind(tabId) ?? noteItem).Icon;
}

/** What a tab shows as its name. */
export function tabLabel(tab: TabRef): string {
  if (tab.label !== "") return tab.label;
  return itemTabKind(tab.id)?.untitled ?? "";
}

/** Tabs sorted by the label they show. */
export function byLabel(tabs: readonly TabRef[]): TabRef[] {
  return [...tabs].sort((a, b) => tabLabel(a).localeCompare(tabLabel(b)));
}
