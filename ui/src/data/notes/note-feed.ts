// The notes of a change page: merged into the copy, pending ones keeping their text; a newer
// version from elsewhere brings back a note whose delete waits here.

import type { ServiceRecord } from "../api/client.ts";
import type { Body } from "../sync/outbox.ts";
import type { FeedPart } from "../sync/change-feed.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import "./note-changes.ts";
import { deleteNotes, revive, saveNotes } from "./note-rows.ts";

function spaceOf(note: Body): string[] {
  return typeof note.space_id === "string" ? [note.space_id] : [];
}

export function noteFeed(copy: LocalCopy): FeedPart {
  return {
    lists: ["notes", "deleted_notes"],
    async apply(db, lists, inFlight) {
      const notes = Array.isArray(lists.notes) ? (lists.notes as ServiceRecord[]) : [];
      const { taken, deleting } = await saveNotes(db, notes, null);
      await revive(
        db,
        deleting.map((note) => note.id),
        inFlight,
      );
      const spaces = taken.flatMap(spaceOf);

      const gone = Array.isArray(lists.deleted_notes) ? (lists.deleted_notes as Body[]) : [];
      const { deleted, inkOnly } = await deleteNotes(
        db,
        gone.map((note) => note?.id).filter((v): v is string => typeof v === "string"),
      );
      const deletedSet = new Set(deleted);
      for (const note of gone) if (deletedSet.has(String(note?.id))) spaces.push(...spaceOf(note));
      await copy.refreshHeld(db, [...deleting.map((note) => note.id), ...deleted]);
      return { spaces, deleted, ink: inkOnly };
    },
  };
}
