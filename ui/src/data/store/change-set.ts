// The one change notification of the local store: the ids that changed, each under the key of
// the kind of record that announces it, so every view showing stored data can refresh what it
// shows. A module announcing a key declares it by adding it to `ChangeKeys`.

import type { OpRow, StrokeRow } from "./ink-records.ts";

/**
 * The keys ids are announced under, each declared where it is announced:
 * `declare module "…/store/change-set.ts" { interface ChangeKeys { mine: true } }`.
 */
export interface ChangeKeys {}

export type ChangeKey = keyof ChangeKeys & string;

/** Ids by key, as handlers and feed parts answer what they changed. */
export type ChangeMap = { readonly [Key in ChangeKey]?: Iterable<string> };

export interface ChangeSet {
  ids: Map<ChangeKey, Set<string>>;
  /** The copy just became filled. */
  filled: boolean;
  /** The copy was just cleared for a resync. */
  wiped: boolean;
  /** Strokes and ops just received from another device, for open views to merge in place. */
  linked: { strokes: StrokeRow[]; ops: OpRow[] } | null;
}

export function emptyChangeSet(): ChangeSet {
  return { ids: new Map(), filled: false, wiped: false, linked: null };
}

/** The ids announced under `key`. */
export function changed(change: ChangeSet, key: ChangeKey): ReadonlySet<string> {
  return change.ids.get(key) ?? new Set();
}

/** Adds ids under `key`. */
export function addChanged(change: ChangeSet, key: ChangeKey, ids: Iterable<string>): void {
  let set = change.ids.get(key);
  if (!set) change.ids.set(key, (set = new Set()));
  for (const id of ids) set.add(id);
}

/** Merges change maps into one `ChangeSet`. */
export function changeSetOf(...maps: (ChangeMap | void | null)[]): ChangeSet {
  const change = emptyChangeSet();
  for (const map of maps) {
    if (!map) continue;
    for (const [key, ids] of Object.entries(map) as [ChangeKey, Iterable<string>][]) {
      addChanged(change, key, ids);
    }
  }
  return change;
}

const unseen = new Set<ChangeKey>();

/** Declares keys whose ids alone leave what views show as it was (a change merely sent). */
export function unseenChanges(...keys: ChangeKey[]): void {
  for (const key of keys) unseen.add(key);
}

/** Whether anything a view shows changed: unseen keys, `wiped` and `linked` alone do not count. */
export function hasChanges(change: ChangeSet): boolean {
  return change.filled || [...change.ids].some(([key, ids]) => !unseen.has(key) && ids.size > 0);
}

/** Whether the change names anything: the copy filled or wiped, or any id. */
export function namesAny(change: ChangeSet): boolean {
  return change.filled || change.wiped || [...change.ids.values()].some((ids) => ids.size > 0);
}
