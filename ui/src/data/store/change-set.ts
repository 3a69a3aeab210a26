// The one change notification of the local store: which Spaces, notes, documents and materials
// changed, so every view showing stored data can refresh what it shows.

import type { OpRow, StrokeRow } from "./ink-records.ts";

export interface ChangeSet {
  /** Spaces whose note list changed. */
  spaces: Set<string>;
  /** Notes removed. */
  deleted: Set<string>;
  /** Notes whose ink changed. */
  ink: Set<string>;
  /** Notes whose queued text the service accepted. */
  sent: Set<string>;
  /** Notes that entered conflict. */
  conflicts: Set<string>;
  /** Documents whose ink changed. */
  documents: Set<string>;
  deletedDocuments: Set<string>;
  /** Spaces whose record changed. */
  spaceRows: Set<string>;
  /** Spaces whose folders or documents changed. */
  materials: Set<string>;
  /** Documents whose annotations changed. */
  annotations: Set<string>;
  /** The copy just became filled. */
  filled: boolean;
  /** The copy was just cleared for a resync. */
  wiped: boolean;
  /** Strokes and ops just received from another device, for open views to merge in place. */
  linked: { strokes: StrokeRow[]; ops: OpRow[] } | null;
}

export function emptyChangeSet(): ChangeSet {
  return {
    spaces: new Set(),
    deleted: new Set(),
    ink: new Set(),
    sent: new Set(),
    conflicts: new Set(),
    documents: new Set(),
    deletedDocuments: new Set(),
    spaceRows: new Set(),
    materials: new Set(),
    annotations: new Set(),
    filled: false,
    wiped: false,
    linked: null,
  };
}

/** Whether anything a view shows changed: `sent`, `conflicts`, `wiped` and `linked` alone do not count. */
export function hasChanges(change: ChangeSet): boolean {
  return (
    change.filled ||
    [
      change.spaces,
      change.deleted,
      change.ink,
      change.documents,
      change.deletedDocuments,
      change.spaceRows,
      change.materials,
      change.annotations,
    ].some((ids) => ids.size > 0)
  );
}
