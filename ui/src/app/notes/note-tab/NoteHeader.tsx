// The header of an opened note: its title field, the delete button and the save status, with
// what another device is doing to the note and the conflicts a merge left to resolve.

import { Trash } from "../../icons/icons.tsx";
import { AboutButton } from "../../workspace/AboutButton.tsx";
import { UNTITLED_NOTE } from "../notes-kind.ts";

export interface NoteHeaderProps {
  title: string;
  onTitle(title: string): void;
  /** A note just created opens with its title field focused. */
  focusTitle: boolean;
  status: string;
  onDelete(): void;
  /** Another device holds the note's edit lease. */
  editedElsewhere?: boolean;
  /** The note was deleted on another device while open here. */
  deletedElsewhere?: boolean;
  /** Conflict blocks left in the text. */
  conflicts?: number;
  onNextConflict?(): void;
}

function ConflictChip({ count, onNext }: { count: number; onNext?: (() => void) | undefined }) {
  return (
    <span className="note-header__conflicts">
      <button type="button" className="note-header__chip" onClick={onNext}>
        {count} to resolve
      </button>
      <AboutButton
        label="About merged changes"
        className="note-header__about"
        popoverClassName="note-header__about-popover"
      >
        <p>
          This note changed on another device while this computer was offline. Changes to different
          parts were combined, each marked with a bar in its device&apos;s colour.
        </p>
        <p>
          Where both changed the same part, keep either version or both. Nothing is sent until every
          one is resolved.
        </p>
      </AboutButton>
    </span>
  );
}

export function NoteHeader(props: NoteHeaderProps) {
  const { title, onTitle, focusTitle, status, onDelete, conflicts = 0 } = props;
  const elsewhere = props.deletedElsewhere
    ? "Deleted on another device"
    : props.editedElsewhere
      ? "Editing on another device"
      : null;
  return (
    <header className="note-header">
      <input
        className="note-header__title"
        aria-label="Title"
        placeholder={UNTITLED_NOTE}
        autoFocus={focusTitle}
        value={title}
        onChange={(event) => onTitle(event.target.value)}
      />
      {conflicts > 0 && <ConflictChip count={conflicts} onNext={props.onNextConflict} />}
      {elsewhere && <span className="note-header__elsewhere">{elsewhere}</span>}
      <span className="note-header__status" role="status">
        {status}
      </span>
      <button
        type="button"
        className="icon-button note-header__delete"
        aria-label="Delete note"
        title="Delete note"
        onClick={onDelete}
      >
        <Trash size={15} />
      </button>
    </header>
  );
}
