// The pieces of the Notes tab: the name field of a new or renamed folder, folder tiles, note
// cards and rows, the breadcrumbs and the add menu.

import { useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { InkMiniature } from "../../ink/InkMiniature.tsx";
import { Folder as FolderIcon, NoteItem, Pencil, Plus, Trash } from "../../icons/icons.tsx";
import { NameField } from "../../workspace/NameField.tsx";
import { Popover } from "../../workspace/Popover.tsx";
import { UNTITLED_NOTE } from "../notes-kind.ts";
import type { NoteHit } from "../../../data/store/notes.ts";
import { changedAt, type Folder, type NotesView } from "./listing.ts";
import { DROP_FOLDER } from "./material-drag.ts";
import { miniatureOf } from "./miniature.ts";
import { sinceText } from "./note-time.ts";

export const FOLDER_NAME_LIMIT = 100;

interface FolderTileProps {
  folder: Folder;
  view: NotesView;
  renaming: boolean;
  open(): void;
  rename(name: string | null): void;
  startRename(): void;
  remove(): void;
  press(event: ReactPointerEvent): void;
}

export function FolderTile(props: FolderTileProps) {
  const { folder } = props;
  return (
    <div
      className={`notes-folder notes-folder--${props.view}`}
      {...{ [DROP_FOLDER]: folder.id }}
      role="button"
      tabIndex={0}
      aria-label={`Folder ${folder.name}`}
      onPointerDown={props.press}
      onClick={props.open}
      onKeyDown={(event) => {
        if (event.key === "Enter" && event.target === event.currentTarget) props.open();
      }}
    >
      <FolderIcon size={props.view === "grid" ? 20 : 16} className="notes-folder__icon" />
      {props.renaming ? (
        <NameField
          initial={folder.name}
          label="Folder name"
          className="notes-name-field"
          maxLength={FOLDER_NAME_LIMIT}
          onDone={props.rename}
        />
      ) : (
        <span className="notes-folder__name">{folder.name}</span>
      )}
      {!props.renaming && (
        <span className="notes-item-actions">
          <ItemAction label="Rename folder" onClick={props.startRename}>
            <Pencil size={13} />
          </ItemAction>
          <ItemAction label="Delete folder" onClick={props.remove}>
            <Trash size={13} />
          </ItemAction>
        </span>
      )}
    </div>
  );
}

/** The tile of a folder being made. */
export function NewFolderTile({
  view,
  onDone,
}: {
  view: NotesView;
  onDone(name: string | null): void;
}) {
  return (
    <div className={`notes-folder notes-folder--${view} notes-folder--new`}>
      <FolderIcon size={view === "grid" ? 20 : 16} className="notes-folder__icon" />
      <NameField
        initial=""
        label="New folder name"
        className="notes-name-field"
        maxLength={FOLDER_NAME_LIMIT}
        onDone={onDone}
      />
    </div>
  );
}

function ItemAction({
  label,
  onClick,
  children,
}: {
  label: string;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="icon-button notes-item-action"
      aria-label={label}
      title={label}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

interface NoteCardProps {
  note: NoteHit;
  /** The beginning of the note's HTML for the miniature; null until it is read. */
  html: string | null;
  view: NotesView;
  now: number;
  open(): void;
  remove(): void;
  press(event: ReactPointerEvent): void;
}

export function NoteCard({ note, html, view, now, open, remove, press }: NoteCardProps) {
  const title = note.title || UNTITLED_NOTE;
  const when = sinceText(changedAt(note), now);
  return (
    <div
      className={`notes-note notes-note--${view}`}
      role="button"
      tabIndex={0}
      aria-label={title}
      data-note={note.id}
      onPointerDown={press}
      onClick={open}
      onKeyDown={(event) => {
        if (event.key === "Enter" && event.target === event.currentTarget) open();
      }}
    >
      {view === "grid" ? (
        <div className="notes-note__page" aria-hidden="true">
          <div
            className="notes-note__sheet"
            // Cleaned for miniatures: no script, handlers or script URLs survive.
            dangerouslySetInnerHTML={{ __html: html === null ? "" : miniatureOf(note.id, html) }}
          />
          <InkMiniature noteId={note.id} />
        </div>
      ) : (
        <NoteItem size={16} className="notes-note__icon" />
      )}
      <div className="notes-note__meta">
        <span className={note.title ? "notes-note__title" : "notes-note__title is-untitled"}>
          {title}
        </span>
        <span className="notes-note__time">{when}</span>
      </div>
      <span className="notes-item-actions">
        <ItemAction label="Delete note" onClick={remove}>
          <Trash size={13} />
        </ItemAction>
      </span>
    </div>
  );
}

/** "Notes", then each folder down to the open one; all but the open one take drops. */
export function Breadcrumbs({ path, go }: { path: Folder[]; go(folder: string | null): void }) {
  const crumbs: { id: string | null; name: string }[] = [{ id: null, name: "Notes" }, ...path];
  return (
    <nav className="notes-crumbs" aria-label="Folder path">
      {crumbs.map((crumb, i) => {
        const current = i === crumbs.length - 1;
        return (
          <span key={crumb.id ?? ""} className="notes-crumbs__step">
            {i > 0 && <span className="notes-crumbs__sep">/</span>}
            {current ? (
              <span className="notes-crumbs__current" aria-current="location">
                {crumb.name}
              </span>
            ) : (
              <button
                type="button"
                className="link-button notes-crumbs__link"
                {...{ [DROP_FOLDER]: crumb.id ?? "" }}
                onClick={() => go(crumb.id)}
              >
                {crumb.name}
              </button>
            )}
          </span>
        );
      })}
    </nav>
  );
}

/** The "Add" button or the "+" card with its menu: a new note or a new folder. */
export function AddMenu({
  card,
  newNote,
  newFolder,
}: {
  card: boolean;
  newNote(): void;
  newFolder(): void;
}) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const choose = (act: () => void) => {
    setAnchor(null);
    act();
  };
  return (
    <>
      <button
        type="button"
        className={card ? "notes-add-card" : "button button--small notes-add"}
        aria-label={card ? "Add" : undefined}
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        onClick={(event) => setAnchor(anchor ? null : event.currentTarget)}
      >
        <Plus size={card ? 22 : 14} />
        {!card && <span>Add</span>}
      </button>
      {anchor && (
        <Popover anchor={anchor} className="notes-add-menu" onOutside={() => setAnchor(null)}>
          <div role="menu">
            <button type="button" role="menuitem" onClick={() => choose(newNote)}>
              <NoteItem size={14} /> New Note
            </button>
            <button type="button" role="menuitem" onClick={() => choose(newFolder)}>
              <FolderIcon size={14} /> New Folder
            </button>
          </div>
        </Popover>
      )}
    </>
  );
}
