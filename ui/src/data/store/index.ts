import { inDesktopHost, invoke } from "../../lib/host.ts";
import { API_BASE } from "../config.ts";
import { hostConnection } from "./connect.ts";
import { LocalCopy } from "./local-copy.ts";

export { emptyChangeSet, hasChanges, type ChangeSet } from "./change-set.ts";
export { apiHostSlug, databaseName } from "./connect.ts";
export type { NewOp } from "./ink.ts";
export {
  runBatchFromWire,
  runBatchToWire,
  type InkStroke,
  type OpRow,
  type RunBatch,
  type StrokeRow,
} from "./ink-records.ts";
export {
  LocalCopy,
  type ChangeListener,
  type IndexProgress,
  type NoteSearch,
  type StoreState,
} from "./local-copy.ts";
export { noteHit, type NoteHit, type StoredNote } from "./notes.ts";
export { decodePoints, encodePoints, type Point } from "./points.ts";
export { cachedReader, type CachedRead } from "./read-cache.ts";

/**
 * The page's local copy for the signed-in account, or null outside the desktop host (a
 * browser page reads from and writes to the service directly).
 */
export function createLocalCopy(options: {
  signedInUser: () => Promise<string | null>;
  onNewAccount: () => Promise<void> | void;
}): LocalCopy | null {
  if (!inDesktopHost()) return null;
  return new LocalCopy({
    connect: hostConnection({ invoke, apiBase: API_BASE, signedInUser: options.signedInUser }),
    onNewAccount: options.onNewAccount,
  });
}
