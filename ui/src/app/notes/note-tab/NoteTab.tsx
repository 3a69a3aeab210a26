// An opened note: its header over the note editor. Typing goes to the note's saver and, at
// once, to the Space's lists and tab labels; closing the tab or leaving the page hands over
// whatever is still pending.

import {
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import type { NoteOps } from "../../../data/notes/note-ops.ts";
import type { TextFields } from "../../../data/notes/note-queue.ts";
import type { StoredNote } from "../../../data/store/notes.ts";
import { beforeLeave, type Sync } from "../../../data/sync/index.ts";
import { storeInkSaver, storeInkSource } from "../../ink/source.ts";
import type { TabContentProps } from "../../tab-kinds/tab-kind.ts";
import { ConfirmDialog } from "../../workspace/Dialog.tsx";
import { useAccount } from "../../workspace/workspace-context.ts";
import { takeCreated } from "../new-notes.ts";
import type { NoteEditorControl, NoteInkStore } from "../editor/editor-props.ts";
import { LazyNoteEditor } from "./lazy-editor.tsx";
import { NoteHeader } from "./NoteHeader.tsx";
import { NoteSaver, NoteSavers, withoutCaretMarks, type SaveStatus } from "./note-saver.ts";
import { saveStatusText } from "./save-status.ts";
import { useLiveNote } from "./use-live-note.ts";
import "./note-tab.css";

/** The page's savers: one per note, shared by every view of it. */
export const noteSavers = new NoteSavers();

const hasFields = (fields: TextFields) =>
  fields.title !== undefined || fields.content !== undefined;

/** The note's saver for as long as the view is open. */
function useSaver(noteId: string, notes: NoteOps): NoteSaver | null {
  const [saver, setSaver] = useState<NoteSaver | null>(null);
  useEffect(() => {
    const held = noteSavers.acquire(
      noteId,
      () =>
        new NoteSaver({
          save: (fields) => notes.saveText(noteId, fields),
          warn: (message, error) => console.warn(message, error),
        }),
    );
    setSaver(held.saver);
    return () => held.release();
  }, [noteId]);

  // Leaving: before quitting or signing out, what is still pending after a flush waits in the
  // copy; when the page is hidden or unloaded it goes wherever it can outlive the page.
  useEffect(() => {
    if (!saver) return;
    const stop = beforeLeave.onBeforeLeave(async () => {
      await saver.flush();
      const pending = saver.takePending();
      if (!hasFields(pending) || (await notes.keep(noteId, pending))) return;
      saver.putBack(pending);
      await saver.flush();
    });
    const hide = () => {
      const pending = saver.takePending();
      if (!hasFields(pending)) return;
      notes.saveLeaving(noteId, pending).catch((error: unknown) => {
        console.warn("Could not save the note:", error);
      });
    };
    window.addEventListener("pagehide", hide);
    return () => {
      stop();
      window.removeEventListener("pagehide", hide);
    };
  }, [saver]);
  return saver;
}

/** The note's ink in the account's local copy; none on a page without one. */
function useNoteInk(noteId: string, sync: Sync | null): NoteInkStore | undefined {
  return useMemo(() => {
    if (!sync) return undefined;
    const { copy } = sync.notes;
    return {
      source: storeInkSource(copy, { noteId }),
      saver: storeInkSaver(copy, { noteId }, () => sync.notes.inkNote(noteId)),
    };
  }, [noteId, sync]);
}

const noStatus = { get: (): SaveStatus => "saved", subscribe: () => () => {} };

export function NoteTab({ spaceId, tab, active }: TabContentProps) {
  const noteId = tab.id.slice("note:".length);
  const { notes, sync, hub } = useAccount();
  const saver = useSaver(noteId, notes);
  const ink = useNoteInk(noteId, sync);
  const [note, setNote] = useState<StoredNote | null>(null);
  const [title, setTitle] = useState("");
  const [focusTitle] = useState(() => takeCreated(noteId));
  const [asking, setAsking] = useState(false);
  const [conflicts, setConflicts] = useState(0);
  const control = useRef<NoteEditorControl | null>(null);
  const titleShown = useRef(title);
  titleShown.current = title;
  const showTitle = (next: string) => {
    titleShown.current = next;
    setTitle(next);
  };
  const statusSource = saver?.status ?? noStatus;
  const watchStatus = useCallback(
    (told: () => void) => statusSource.subscribe(told),
    [statusSource],
  );
  const status = useSyncExternalStore(watchStatus, () => statusSource.get());
  // The note may leave this device's copy with any of the Space's note changes (typing here
  // makes one per key); the tab renders again only when it did.
  const watchNotes = useCallback(
    (told: () => void) => notes.onNotes(spaceId, told),
    [notes, spaceId],
  );
  const keptHere = useSyncExternalStore(watchNotes, () => notes.keptHere(noteId));

  useEffect(() => {
    let alive = true;
    notes.note(noteId).then(
      (read) => {
        if (!alive || !read) return;
        setNote(read);
        showTitle(read.title ?? "");
      },
      (error: unknown) => console.warn("Could not load the note:", error),
    );
    return () => {
      alive = false;
    };
  }, [noteId]);

  const typed = (fields: TextFields) => {
    const clean = withoutCaretMarks(fields);
    notes.edited(spaceId, noteId, clean);
    saver?.queue(clean);
  };

  const remove = () => {
    setAsking(false);
    saver?.discard(["title", "content"]);
    notes.delete(spaceId, noteId).catch((error: unknown) => {
      console.warn("Could not delete the note:", error);
    });
  };

  const live = useLiveNote({
    spaceId,
    noteId,
    notes,
    hub,
    saver: note ? saver : null,
    revision: note?.revision ?? null,
    control,
    title: titleShown,
    showTitle,
  });

  if (!note) return <div className="tab-empty" />;
  return (
    <div className="note-tab">
      <NoteHeader
        title={title}
        onTitle={(next) => {
          // While another device edits, the field goes back to the last title.
          if (!live.allowChange()) return;
          showTitle(next);
          typed({ title: next });
        }}
        focusTitle={focusTitle}
        status={saveStatusText(status, keptHere)}
        editedElsewhere={live.editedElsewhere}
        deletedElsewhere={live.deletedElsewhere}
        conflicts={conflicts}
        onNextConflict={() => control.current?.showNextConflict()}
        onDelete={() => setAsking(true)}
      />
      <Suspense fallback={<div className="tab-empty" />}>
        <LazyNoteEditor
          noteId={noteId}
          initialHtml={note.content ?? ""}
          onChange={(html) => typed({ content: html })}
          pageCount={note.page_count ?? 2}
          savePageCount={(count) => notes.savePageCount(noteId, count)}
          active={active}
          ink={ink}
          allowChange={live.allowChange}
          onControl={(made) => {
            control.current = made;
            if (made) live.editorReady();
          }}
          onConflicts={(count) => {
            setConflicts(count);
            live.conflictsLeft(count);
          }}
        />
      </Suspense>
      {asking && (
        <ConfirmDialog
          title="Delete this note?"
          detail="This can't be undone."
          confirm="Delete"
          onCancel={() => setAsking(false)}
          onConfirm={remove}
        />
      )}
    </div>
  );
}
