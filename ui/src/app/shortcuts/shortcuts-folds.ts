// Which windows and groups of a Space's Shortcuts tab are folded on this device. Until the user
// folds something, those the config marks collapsed are.

import { readPref, writePref } from "../../lib/local-prefs.ts";
import { GENERAL_ID, type SavedWindow, type ShortcutGroup } from "./shortcuts-config.ts";

const foldsKey = (spaceId: string) => `trovek.shortcuts-folded.${spaceId}`;

/** Every window has a group with the id `general`: its fold is told apart by the window. */
export function groupFoldId(window: SavedWindow, group: ShortcutGroup): string {
  return group.id === GENERAL_ID ? `${window.id}:${GENERAL_ID}` : group.id;
}

/** What is folded before the user folds anything: what the config marks collapsed. */
export function collapsedIds(windows: readonly SavedWindow[]): Set<string> {
  return new Set(
    windows.flatMap((window) => [
      ...(window.collapsed ? [window.id] : []),
      ...window.groups
        .filter((group) => group.collapsed)
        .map((group) => groupFoldId(window, group)),
    ]),
  );
}

/** The folds the user left in this Space; null when they never folded anything there. */
export function readFolded(spaceId: string): Set<string> | null {
  let stored: unknown = null;
  try {
    stored = JSON.parse(readPref(foldsKey(spaceId)) ?? "null");
  } catch {
    // Unreadable: as if nothing was kept.
  }
  if (!Array.isArray(stored)) return null;
  return new Set(stored.filter((id): id is string => typeof id === "string"));
}

/** The folded set with `id` turned the other way, kept for the Space. */
export function toggleFold(spaceId: string, folded: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(folded);
  if (!next.delete(id)) next.add(id);
  writePref(foldsKey(spaceId), JSON.stringify([...next]));
  return next;
}
