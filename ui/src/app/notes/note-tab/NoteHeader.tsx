// The header of an opened note: its title field, the delete button and the save status.

import { Trash } from "../../icons/icons.tsx";
import { UNTITLED_NOTE } from "../notes-kind.ts";

export interface NoteHeaderProps {
  title: string;
  onTitle(title: string): void;
  /** A note just created opens with its title field focused. */
  focusTitle: boolean;
  status: string;
  onDelete(): void;
}

export function NoteHeader({ title, onTitle, focusTitle, status, onDelete }: NoteHeaderProps) {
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
