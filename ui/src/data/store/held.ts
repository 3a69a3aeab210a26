// Which notes the outbox holds back: a note is held while its text waits in the outbox or it
// is in conflict, and conflicted while it is in conflict. Kept in memory, read at opening.

import type { SqlDatabase } from "../sql/client.ts";

export class HeldNotes {
  #held = new Set<string>();
  #conflicted = new Set<string>();

  async load(db: SqlDatabase): Promise<void> {
    const queued = await db.select<{ note_id: string }>(
      "SELECT DISTINCT note_id FROM outbox WHERE kind = 'note:text' AND note_id IS NOT NULL",
    );
    const conflicts = await db.select<{ note_id: string }>(
      "SELECT note_id FROM conflicts WHERE note_id IS NOT NULL",
    );
    this.#conflicted = new Set(conflicts.map((row) => row.note_id));
    this.#held = new Set([...queued.map((row) => row.note_id), ...this.#conflicted]);
  }

  /** Reads again whether the named notes are held, after their outbox rows or conflicts changed. */
  async refresh(db: SqlDatabase, noteIds: Iterable<string>): Promise<void> {
    for (const id of new Set(noteIds)) {
      const rows = await db.select<{ queued: number; conflict: number }>(
        "SELECT EXISTS (SELECT 1 FROM outbox WHERE kind = 'note:text' AND note_id = ?) AS queued," +
          " EXISTS (SELECT 1 FROM conflicts WHERE note_id = ?) AS conflict",
        [id, id],
      );
      const { queued = 0, conflict = 0 } = rows[0] ?? {};
      if (conflict) this.#conflicted.add(id);
      else this.#conflicted.delete(id);
      if (queued || conflict) this.#held.add(id);
      else this.#held.delete(id);
    }
  }

  clear(): void {
    this.#held.clear();
    this.#conflicted.clear();
  }

  holds(noteId: string): boolean {
    return this.#held.has(noteId);
  }

  conflicted(noteId: string): boolean {
    return this.#conflicted.has(noteId);
  }
}
