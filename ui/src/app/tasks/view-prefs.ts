// How the Tasks tab of each Space was left on this device: List or Board, and folded sections.

import { readPref, writePref } from "../../lib/local-prefs.ts";
import type { SectionKey } from "./task.ts";

export type TasksView = "list" | "board";
export type Folds = Record<SectionKey, boolean>;

const DEFAULT_FOLDS: Folds = { todo: false, progress: false, done: true };

const viewKey = (spaceId: string | null) => `trovek:tasks-view:${spaceId ?? "none"}`;
const foldsKey = (spaceId: string | null) => `trovek:tasks-folds:${spaceId ?? "none"}`;

export function readView(spaceId: string | null): TasksView {
  return readPref(viewKey(spaceId)) === "board" ? "board" : "list";
}

export function saveView(spaceId: string | null, view: TasksView): void {
  writePref(viewKey(spaceId), view);
}

export function readFolds(spaceId: string | null): Folds {
  let stored: unknown = null;
  try {
    stored = JSON.parse(readPref(foldsKey(spaceId)) ?? "null");
  } catch {
    // Unreadable: the defaults.
  }
  const members =
    typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  const folds = { ...DEFAULT_FOLDS };
  for (const key of Object.keys(folds) as SectionKey[]) {
    if (typeof members[key] === "boolean") folds[key] = members[key];
  }
  return folds;
}

export function saveFolds(spaceId: string | null, folds: Folds): void {
  writePref(foldsKey(spaceId), JSON.stringify(folds));
}
