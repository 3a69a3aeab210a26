// The Notes tab of a Space: its notes and folders as a grid or a list, one folder at a time,
// searched, added to, renamed, deleted and moved by dragging. Notes change through NoteOps and
// folders through MaterialOps; both tell the tab what changed, here or elsewhere.

import { useEffect, useMemo, useRef, useState } from "react";
import type { IndexProgress, NoteSearch } from "../../../data/store/local-copy.ts";
import { noteHit, previewOf, type NoteHit, type StoredNote } from "../../../data/store/notes.ts";
import { GridView, ListView } from "../../icons/icons.tsx";
import { SearchField } from "../../workspace/SearchField.tsx";
import type { TabContentProps } from "../../tab-kinds/tab-kind.ts";
import { ConfirmDialog } from "../../workspace/Dialog.tsx";
import { useAccount } from "../../workspace/workspace-context.ts";
import { markCreated } from "../new-notes.ts";
import { UNTITLED_NOTE } from "../notes-kind.ts";
import {
  acceptsDrop,
  applyNotesChange,
  childFolders,
  folderPath,
  noMatchText,
  notesIn,
  partialSearchText,
  readFolders,
  readNotesConfig,
  shownFolder,
  type Dragged,
  type Folder,
  type NotesConfig,
} from "./listing.ts";
import { useGrowingList } from "./growing-list.ts";
import { pressToDrag, type MaterialDragOptions } from "./material-drag.ts";
import { AddMenu, Breadcrumbs, FolderTile, NewFolderTile, NoteCard } from "./panel-parts.tsx";
import "./notes-panel.css";

/** Search waits for typing to stop: the local index answers fast, the service less so. */
const LOCAL_SEARCH_DELAY_MS = 100;
const SERVICE_SEARCH_DELAY_MS = 300;
const MINUTE_MS = 60_000;

type Asking = { kind: "note"; note: NoteHit } | { kind: "folder"; folder: Folder };

export function NotesPanel({ spaceId, config, onConfigChange, openItem }: TabContentProps) {
  const account = useAccount();
  const { notes: noteOps, materials } = account;
  const saved = readNotesConfig(config);
  const [folders, setFolders] = useState<Folder[] | null>(null);
  const [notes, setNotes] = useState<StoredNote[] | null>(null);
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<NoteSearch | null>(null);
  // The copy's index while a background pass builds it; passes counts the ones finished.
  const [indexing, setIndexing] = useState<IndexProgress | null>(null);
  const [passes, setPasses] = useState(0);
  const [addingFolder, setAddingFolder] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [asking, setAsking] = useState<Asking | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const foldersBefore = useRef<Folder[]>([]);
  const notesNow = useRef<StoredNote[]>([]);
  notesNow.current = notes ?? [];

  const setConfig = (next: Partial<NotesConfig>) => onConfigChange({ ...saved, ...next });

  const loadFolders = async () => {
    try {
      const read = readFolders(await materials.folders(spaceId));
      setFolders((before) => {
        if (before) foldersBefore.current = before;
        return read;
      });
    } catch (error) {
      console.warn("Could not load the folders:", error);
    }
  };
  const loadNotes = async () => {
    try {
      setNotes(await noteOps.notes(spaceId));
    } catch (error) {
      console.warn("Could not load the notes:", error);
    }
  };

  useEffect(() => {
    void loadFolders();
    void loadNotes();
    const stopFolders = materials.onMaterials(spaceId, () => void loadFolders());
    const stopNotes = noteOps.onNotes(spaceId, (change) => {
      const next = applyNotesChange(notesNow.current, change);
      if (next) setNotes((notesNow.current = next));
      else void loadNotes();
    });
    const stopIndex = noteOps.onIndexProgress((progress) => {
      const done = progress.indexed >= progress.total;
      setIndexing(done ? null : progress);
      if (done) setPasses((count) => count + 1);
    });
    const tick = setInterval(() => setNow(Date.now()), MINUTE_MS);
    return () => {
      stopFolders();
      stopNotes();
      stopIndex();
      clearInterval(tick);
    };
  }, [spaceId]);

  // The open folder went (here or elsewhere): its nearest remaining ancestor opens.
  const folder = folders ? shownFolder(saved.folder, folders, foldersBefore.current) : saved.folder;
  useEffect(() => {
    if (folders && folder !== saved.folder) setConfig({ folder });
  }, [folders, folder, saved.folder]);

  // Searching: every note the search finds, from every folder; no folders. A search answered
  // while the index was being built runs again once it is.
  const search = query.trim().toLowerCase();
  useEffect(() => {
    if (search === "") {
      setFound(null);
      return;
    }
    let current = true;
    const delay = account.sync ? LOCAL_SEARCH_DELAY_MS : SERVICE_SEARCH_DELAY_MS;
    const timer = setTimeout(() => {
      noteOps.search(spaceId, search).then(
        (answer) => current && setFound(answer),
        (error: unknown) => console.warn("Could not search the notes:", error),
      );
    }, delay);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [search, notes, passes]);

  const allFolders = folders ?? [];
  const subfolders = useMemo(() => childFolders(allFolders, folder), [folders, folder]);
  const shownNotes = useMemo(
    () => found?.notes ?? notesIn(notes ?? [], folder).map(noteHit),
    [found, notes, folder],
  );
  const path = folderPath(allFolders, folder);
  // Another folder or another search starts from one page; the same search answering again
  // (a note changed, the index finished) keeps what was scrolled to.
  const paged = useGrowingList(shownNotes.length, found ? `search:${search}` : `folder:${folder}`);

  // The copy's search answers no HTML: its results are notes this tab holds already, with theirs.
  const held = useMemo(() => new Map((notes ?? []).map((note) => [note.id, note])), [notes]);
  const htmlOf = (hit: NoteHit) => {
    if (hit.preview !== undefined) return hit.preview;
    const note = held.get(hit.id);
    return note ? previewOf(note.content) : null;
  };

  const failed = (what: string) => (error: unknown) => {
    console.warn(what, error);
    void loadFolders();
    void loadNotes();
  };

  const newNote = () => {
    noteOps.create(spaceId, folder).then((note) => {
      markCreated(note.id);
      openItem("note", note.id, "");
    }, failed("Could not create the note:"));
  };

  const newFolder = (name: string | null) => {
    setAddingFolder(false);
    if (name)
      materials.createFolder(spaceId, name, folder).catch(failed("Could not create the folder:"));
  };

  const renameFolder = (target: Folder, name: string | null) => {
    setRenaming(null);
    if (!name || name === target.name) return;
    setFolders((held) => held?.map((f) => (f.id === target.id ? { ...f, name } : f)) ?? held);
    materials.renameFolder(spaceId, target.id, name).catch(failed("Could not rename the folder:"));
  };

  const deleteNote = (note: NoteHit) => {
    setNotes((held) => held?.filter((n) => n.id !== note.id) ?? held);
    noteOps.delete(spaceId, note.id).catch(failed("Could not delete the note:"));
  };

  /** What a folder holds moves to its parent; an open folder gives way to its parent. */
  const deleteFolder = async (target: Folder) => {
    const inside = notesNow.current.filter((note) => note.folder_id === target.id);
    if (folder === target.id) setConfig({ folder: target.parentId });
    try {
      for (const note of inside) await noteOps.move(spaceId, note.id, target.parentId);
      await materials.deleteFolder(spaceId, target.id);
    } catch (error) {
      failed("Could not delete the folder:")(error);
    }
  };

  const drag: MaterialDragOptions = {
    accepts: (dragged, target) => acceptsDrop(dragged, target, allFolders),
    drop: (dragged: Dragged, target) => {
      if (dragged.kind === "note") {
        noteOps.move(spaceId, dragged.id, target).catch(failed("Could not move the note:"));
      } else if (dragged.kind === "folder") {
        setFolders(
          (held) =>
            held?.map((f) => (f.id === dragged.id ? { ...f, parentId: target } : f)) ?? held,
        );
        materials
          .moveFolder(spaceId, dragged.id, target)
          .catch(failed("Could not move the folder:"));
      }
    },
  };

  const holds = (target: Folder) =>
    allFolders.some((f) => f.parentId === target.id) ||
    notesNow.current.some((note) => note.folder_id === target.id);

  const view = saved.view;
  const searching = found !== null;

  return (
    <div className={`notes-panel notes-panel--${view}`}>
      <div className="notes-toolbar">
        <Breadcrumbs path={path} go={(id) => setConfig({ folder: id })} />
        <SearchField
          className="notes-search"
          label="Search notes"
          value={query}
          onChange={setQuery}
        />
        <div className="segmented" role="group" aria-label="View">
          <button
            type="button"
            aria-pressed={view === "grid"}
            onClick={() => setConfig({ view: "grid" })}
          >
            <GridView size={14} />
            <span>Grid</span>
          </button>
          <button
            type="button"
            aria-pressed={view === "list"}
            onClick={() => setConfig({ view: "list" })}
          >
            <ListView size={14} />
            <span>List</span>
          </button>
        </div>
        <AddMenu card={false} newNote={newNote} newFolder={() => setAddingFolder(true)} />
      </div>
      {found?.partial && (
        <p className="notes-indexing" role="status">
          {partialSearchText(indexing)}
        </p>
      )}
      {searching && shownNotes.length === 0 ? (
        <p className="notes-empty">{noMatchText(query.trim())}</p>
      ) : (
        <div className={`notes-items notes-items--${view}`}>
          {view === "grid" && !searching && (
            <AddMenu card newNote={newNote} newFolder={() => setAddingFolder(true)} />
          )}
          {!searching &&
            subfolders.map((f) => (
              <FolderTile
                key={f.id}
                folder={f}
                view={view}
                renaming={renaming === f.id}
                open={() => setConfig({ folder: f.id })}
                startRename={() => setRenaming(f.id)}
                rename={(name) => renameFolder(f, name)}
                remove={() => setAsking({ kind: "folder", folder: f })}
                press={(event) => pressToDrag(event, { kind: "folder", id: f.id }, f.name, drag)}
              />
            ))}
          {addingFolder && !searching && <NewFolderTile view={view} onDone={newFolder} />}
          {shownNotes.slice(0, paged.shown).map((note) => (
            <NoteCard
              key={note.id}
              note={note}
              html={htmlOf(note)}
              view={view}
              now={now}
              open={() => openItem("note", note.id, note.title ?? "")}
              remove={() => setAsking({ kind: "note", note })}
              press={(event) =>
                pressToDrag(
                  event,
                  { kind: "note", id: note.id, folderId: note.folder_id ?? null },
                  note.title || UNTITLED_NOTE,
                  drag,
                )
              }
            />
          ))}
          {paged.end && <div ref={paged.end} className="notes-more" aria-hidden="true" />}
        </div>
      )}
      {asking?.kind === "note" && (
        <ConfirmDialog
          title="Delete this note?"
          detail="This can't be undone."
          confirm="Delete"
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            setAsking(null);
            deleteNote(asking.note);
          }}
        />
      )}
      {asking?.kind === "folder" && (
        <ConfirmDialog
          title="Delete this folder?"
          detail={
            holds(asking.folder)
              ? `What's inside moves to ${
                  allFolders.find((f) => f.id === asking.folder.parentId)?.name ?? "Notes"
                }.`
              : undefined
          }
          confirm="Delete"
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            setAsking(null);
            void deleteFolder(asking.folder);
          }}
        />
      )}
    </div>
  );
}
