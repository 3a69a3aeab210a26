// The changes the Shortcuts tab makes to its windows. Each gives a new window array and leaves
// the one it was given as it was.

import {
  GENERAL_ID,
  GENERAL_NAME,
  hostTitle,
  tabCount,
  windowItems,
  type SavedWindow,
  type ShortcutGroup,
  type ShortcutItem,
} from "./shortcuts-config.ts";

export const ALREADY_ADDED = "Already added to this window";

const WEB_SCHEME = /^https?:\/\//i;

/** The link a typed text stands for: trimmed, with the HTTPS scheme when it has no web one. */
export function linkFromInput(text: string): string | null {
  const link = text.trim();
  if (link === "") return null;
  return WEB_SCHEME.test(link) ? link : `https://${link}`;
}

function changeWindow(
  windows: readonly SavedWindow[],
  windowId: string,
  change: (window: SavedWindow) => SavedWindow,
): SavedWindow[] {
  return windows.map((window) => (window.id === windowId ? change(window) : window));
}

function changeGroup(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
  change: (group: ShortcutGroup) => ShortcutGroup,
): SavedWindow[] {
  return changeWindow(windows, windowId, (window) => ({
    ...window,
    groups: window.groups.map((group) => (group.id === groupId ? change(group) : group)),
  }));
}

type AddOutcome = { windows: SavedWindow[]; item: ShortcutItem } | { refused: string } | null;

/** Adds a typed link to a group; null for empty input, refused when the window holds it. */
export function addItem(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
  text: string,
  id: string,
): AddOutcome {
  const url = linkFromInput(text);
  const window = windows.find((held) => held.id === windowId);
  if (url === null || !window) return null;
  if (windowItems(window).some((item) => item.url === url)) return { refused: ALREADY_ADDED };
  const item: ShortcutItem = { id, url, title: hostTitle(url) };
  return {
    windows: changeGroup(windows, windowId, groupId, (group) => ({
      ...group,
      items: [...group.items, item],
    })),
    item,
  };
}

/** The title the service found for a tab; null when the tab is gone or already has it. */
export function titleItem(
  windows: readonly SavedWindow[],
  itemId: string,
  title: string,
): SavedWindow[] | null {
  const held = windows.some((window) =>
    windowItems(window).some((item) => item.id === itemId && item.title !== title),
  );
  if (!held) return null;
  return windows.map((window) => ({
    ...window,
    groups: window.groups.map((group) => ({
      ...group,
      items: group.items.map((item) => (item.id === itemId ? { ...item, title } : item)),
    })),
  }));
}

export function removeItem(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
  itemId: string,
): SavedWindow[] {
  return changeGroup(windows, windowId, groupId, (group) => ({
    ...group,
    items: group.items.filter((item) => item.id !== itemId),
  }));
}

/** Appends an empty group; null for a blank name. */
export function addGroup(
  windows: readonly SavedWindow[],
  windowId: string,
  name: string,
  id: string,
): SavedWindow[] | null {
  const trimmed = name.trim();
  if (trimmed === "") return null;
  return changeWindow(windows, windowId, (window) => ({
    ...window,
    groups: [...window.groups, { id, name: trimmed, collapsed: false, items: [] }],
  }));
}

/** Appends a window with its General group, named "Window N" when no name is given. */
export function addWindow(
  windows: readonly SavedWindow[],
  name: string,
  id: string,
): SavedWindow[] {
  const general: ShortcutGroup = {
    id: GENERAL_ID,
    name: GENERAL_NAME,
    collapsed: false,
    items: [],
  };
  const given = name.trim();
  return [
    ...windows,
    {
      id,
      name: given === "" ? `Window ${windows.length + 1}` : given,
      collapsed: false,
      groups: [general],
    },
  ];
}

/** A blank name changes nothing (null). */
export function renameWindow(
  windows: readonly SavedWindow[],
  windowId: string,
  name: string,
): SavedWindow[] | null {
  const trimmed = name.trim();
  if (trimmed === "") return null;
  return changeWindow(windows, windowId, (window) => ({ ...window, name: trimmed }));
}

/** A blank name, or the General group, changes nothing (null). */
export function renameGroup(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
  name: string,
): SavedWindow[] | null {
  const trimmed = name.trim();
  if (trimmed === "" || groupId === GENERAL_ID) return null;
  return changeGroup(windows, windowId, groupId, (group) => ({ ...group, name: trimmed }));
}

/**
 * The group's tabs join the window's General group and the group goes. A tab General already
 * holds is there twice until the config is read again.
 */
export function ungroup(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
): SavedWindow[] {
  if (groupId === GENERAL_ID) return [...windows];
  return changeWindow(windows, windowId, (window) => {
    const moved = window.groups.find((group) => group.id === groupId)?.items ?? [];
    return {
      ...window,
      groups: window.groups.flatMap((group) =>
        group.id === groupId
          ? []
          : group.id === GENERAL_ID
            ? [{ ...group, items: [...group.items, ...moved] }]
            : [group],
      ),
    };
  });
}

export function deleteGroup(
  windows: readonly SavedWindow[],
  windowId: string,
  groupId: string,
): SavedWindow[] {
  if (groupId === GENERAL_ID) return [...windows];
  return changeWindow(windows, windowId, (window) => ({
    ...window,
    groups: window.groups.filter((group) => group.id !== groupId),
  }));
}

export function deleteWindow(windows: readonly SavedWindow[], windowId: string): SavedWindow[] {
  return windows.filter((window) => window.id !== windowId);
}

/** The question asked before deleting a window or group holding `count` tabs. */
export function deleteQuestion(what: "window" | "group", count: number): string {
  if (count === 0) return `Delete this empty ${what}?`;
  return `${count} saved shortcut${count === 1 ? "" : "s"} will be deleted with this ${what}. Continue?`;
}

const counted = (count: number, one: string) => `${count} ${one}${count === 1 ? "" : "s"}`;

/** Beside "Open All Windows": "2 windows · 5 tabs". */
export function countsText(windows: readonly SavedWindow[]): string {
  return `${counted(windows.length, "window")} · ${counted(tabCount(windows), "tab")}`;
}
