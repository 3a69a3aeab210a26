// Clearing the copy: all of it when another account signs in (or this one forgets the
// device), or only what the change feed brings back when the service asks for a resync.

import type { SqlDatabase } from "../sql/client.ts";

/** The change-feed position (a note's full-text row goes with the note, by trigger). */
async function commonTail(db: SqlDatabase): Promise<void> {
  await db.write("DELETE FROM meta WHERE key IN ('cursor', 'filled')");
}

/** Everything of the account, ink-run state included; `user` stays for the caller to set. */
export async function accountWipe(db: SqlDatabase): Promise<void> {
  await db.write(`
    DELETE FROM spaces; DELETE FROM folders; DELETE FROM documents; DELETE FROM annotations;
    DELETE FROM ops; DELETE FROM strokes; DELETE FROM notes; DELETE FROM outbox;
    DELETE FROM uploads; DELETE FROM conflicts; DELETE FROM remembered; DELETE FROM link_have;
    DELETE FROM calendar_events;
    DELETE FROM meta WHERE key IN ('link_device', 'link_clock', 'backup_restored', 'backup_day',
      'calendar_filled');`);
  await commonTail(db);
}

/**
 * Empties the write-ahead log, to be called once a wipe is committed: until it is checkpointed,
 * the log still holds the wiped pages as they were.
 */
export async function truncateLog(db: SqlDatabase): Promise<void> {
  await db.select("PRAGMA wal_checkpoint(TRUNCATE)");
}

/**
 * What the change feed will bring again. Notes with unsent text or a conflict stay, and so do
 * ink, the outbox, uploads, conflicts, the read cache and the ink-run state.
 */
export async function resyncWipe(db: SqlDatabase): Promise<void> {
  await db.write(`
    DELETE FROM spaces; DELETE FROM folders; DELETE FROM documents; DELETE FROM annotations;
    DELETE FROM notes
    WHERE NOT EXISTS (
        SELECT 1 FROM outbox WHERE outbox.kind = 'note:text' AND outbox.note_id = notes.id)
      AND NOT EXISTS (SELECT 1 FROM conflicts WHERE conflicts.note_id = notes.id);`);
  await commonTail(db);
}
