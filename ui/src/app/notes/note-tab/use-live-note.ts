// An open note's live side: its channel, the edit lease, the text that streams in from the
// device that edits it, and the merge of text this device changed while it was offline.

import { useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import type { ServiceRecord } from "../../../data/api/client.ts";
import type { LiveHub, LiveMessage } from "../../../data/live/index.ts";
import type { NoteOps } from "../../../data/notes/note-ops.ts";
import type { TextFields } from "../../../data/notes/note-queue.ts";
import { ORIGIN_ID } from "../../../data/origin.ts";
import type { NoteEditorControl } from "../editor/editor-props.ts";
import { mergeTitle } from "../editor/merge/merge-blocks.ts";
import { THIS_DEVICE_KIND } from "../editor/merge/merge-card.ts";
import { EditLease } from "./edit-lease.ts";
import { arrivedText, takesContent } from "./follow-note.ts";
import type { NoteSaver } from "./note-saver.ts";

export interface LiveNoteOptions {
  spaceId: string;
  noteId: string;
  notes: NoteOps;
  hub: LiveHub;
  saver: NoteSaver | null;
  /** The revision the view was opened with. */
  revision: number | null;
  /** The editor's control while it is made. */
  control: RefObject<NoteEditorControl | null>;
  /** The title as shown in the field. */
  title: RefObject<string>;
  showTitle(title: string): void;
}

export interface LiveNote {
  /** Asked before each change of the text or title; false while another device edits. */
  allowChange(): boolean;
  /** Another device holds the lease. */
  editedElsewhere: boolean;
  /** The note was deleted on another device while open here. */
  deletedElsewhere: boolean;
  /** The editor reports how many conflict blocks remain; the last one resolved ends the merge. */
  conflictsLeft(count: number): void;
  /** Runs the merge when the editor is ready. */
  editorReady(): void;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function useLiveNote(options: LiveNoteOptions): LiveNote {
  const latest = useRef(options);
  latest.current = options;
  const { noteId, saver, hub } = options;
  const known = useRef(options.revision);
  const [lease, setLease] = useState<EditLease | null>(null);
  const [deletedElsewhere, setDeleted] = useState(false);
  // The service's note a merge left conflicts against, until the last one is resolved.
  const mergedAgainst = useRef<ServiceRecord | null>(null);
  const resolution = useRef<{ running: boolean; again: boolean; resolvedMine: boolean }>({
    running: false,
    again: false,
    resolvedMine: false,
  });
  const resolveRef = useRef<() => void>(() => {});
  // Text that arrived while the editor was still loading, shown once it is made.
  const unshown = useRef<string | null>(null);

  useEffect(() => {
    if (!saver) return;
    const item = hub.item("note", noteId);
    const made = new EditLease({
      me: ORIGIN_ID,
      send: (message) => item.send(message),
      settle: () => saver.flush(),
    });
    let open = true;

    const resolve = async () => {
      const state = resolution.current;
      if (state.running) {
        state.again = true;
        return;
      }
      state.running = true;
      try {
        do {
          state.again = false;
          await resolveOnce();
        } while (state.again && open);
      } finally {
        state.running = false;
      }
    };
    resolveRef.current = () => void resolve();

    const resolveOnce = async () => {
      const { notes } = latest.current;
      const conflict = await notes.conflict(noteId);
      if (!conflict) return;
      let theirs: ServiceRecord;
      try {
        theirs = await notes.serviceNote(noteId);
      } catch {
        return; // The next trigger tries again.
      }
      await saver.flush();
      const control = latest.current.control.current;
      if (!open || !control || !notes.conflicted(noteId)) return;
      const mine: TextFields = { title: latest.current.title.current, content: control.html() };
      const base = conflict.base;
      if (base && theirs.revision === base.revision) {
        if (resolution.current.resolvedMine) return;
        resolution.current.resolvedMine = true;
        await notes.resolveConflict(noteId, mine);
        return;
      }
      try {
        const merged = control.merge(text(base?.content), text(theirs.content), {
          mineAt: conflict.editedAt ?? new Date().toISOString(),
          theirsAt: text(theirs.updated_at),
          by: THIS_DEVICE_KIND,
          theirsBy: typeof theirs.text_by === "string" ? theirs.text_by : null,
        });
        const title = mergeTitle(text(base?.title), mine.title ?? "", text(theirs.title));
        latest.current.showTitle(title);
        const fields = { title, content: merged.html };
        notes.edited(latest.current.spaceId, noteId, fields);
        if (typeof theirs.revision === "number") known.current = theirs.revision;
        if (merged.conflicts === 0) {
          mergedAgainst.current = null;
          await notes.resolveConflict(noteId, fields, theirs);
        } else {
          // Nothing is sent until every conflict is resolved: the text waits in the copy.
          mergedAgainst.current = theirs;
          await notes.keep(noteId, fields);
        }
      } catch (error) {
        console.warn("Merging the note failed:", error);
      }
    };

    const take = (message: LiveMessage) => {
      made.take(message);
      if (!open) return;
      if (message.type === "connected") void resolve();
      if (message.type === "gone") setDeleted(true);
      if (message.type !== "content") return;
      const { notes, spaceId } = latest.current;
      // Text waiting in the copy goes out first; the service's answer brings the note back.
      if (notes.keptHere(noteId)) return;
      const arrived = arrivedText(message, latest.current.title.current);
      if (arrived.revision !== undefined) known.current = arrived.revision;
      const names = (["title", "content"] as const).filter((name) => arrived[name] !== undefined);
      saver.discard(names);
      if (arrived.title !== undefined) latest.current.showTitle(arrived.title);
      if (arrived.content !== undefined) {
        const control = latest.current.control.current;
        if (control) control.showRemote(arrived.content);
        else unshown.current = arrived.content;
      }
      void notes.arrived(spaceId, noteId, arrived).catch((error: unknown) => {
        console.warn("Could not keep the note's new text:", error);
      });
    };
    const stopListening = item.subscribe(take);
    item.open({
      prepare: () => saver.flush(),
      revision: () => known.current ?? latest.current.revision,
      accept: (message) =>
        message.type !== "content" ||
        takesContent(message, known.current ?? latest.current.revision, !saver.idle),
    });
    const stopConflicts = latest.current.notes.onConflict(noteId, () => void resolve());
    setLease(made);
    return () => {
      open = false;
      stopConflicts();
      setLease(null);
      // The channel is needed to give the lease back, after the last save.
      void made.release().finally(() => {
        stopListening();
        item.leave();
      });
    };
  }, [noteId, saver, hub]);

  const holder = useSyncExternalStore(
    (told) => lease?.holder.subscribe(told) ?? (() => {}),
    () => lease?.holder.get() ?? null,
  );

  return {
    allowChange: () => lease?.ask() ?? true,
    editedElsewhere: holder !== null && holder !== ORIGIN_ID,
    deletedElsewhere,
    conflictsLeft: (count) => {
      const theirs = mergedAgainst.current;
      const control = latest.current.control.current;
      if (count > 0 || !theirs || !control) return;
      mergedAgainst.current = null;
      const fields = { title: latest.current.title.current, content: control.html() };
      void (async () => {
        await saver?.flush();
        await latest.current.notes.resolveConflict(noteId, fields, theirs);
      })();
    },
    editorReady: () => {
      const waiting = unshown.current;
      unshown.current = null;
      if (waiting !== null) latest.current.control.current?.showRemote(waiting);
      resolveRef.current();
    },
  };
}
