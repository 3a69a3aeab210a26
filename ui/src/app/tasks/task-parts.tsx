// The pieces a task is drawn with, in a List row as on a Board card.

import {
  forwardRef,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { Check, NotesLines, Trash } from "../icons/icons.tsx";
import { hasNotes, keptNoteLines, collapseName, type Task } from "./task.ts";
import { GrowingTextArea, NotesField } from "./text-areas.tsx";

const NOTES_SAVE_MS = 500;

export function TaskCheck({ task, onToggle }: { task: Task; onToggle(): void }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={task.done}
      aria-label={task.done ? `Mark ${task.name} not done` : `Mark ${task.name} done`}
      className={task.done ? "tasks-check is-done" : "tasks-check"}
      onClick={onToggle}
    >
      {task.done && <Check size={12} />}
    </button>
  );
}

/** The name, or while editing a one-line text area: Enter or leaving saves, Escape cancels. */
export function TaskName({
  task,
  editing,
  onEdit,
  onDone,
}: {
  task: Task;
  editing: boolean;
  onEdit(): void;
  onDone(name: string | null): void;
}) {
  const [text, setText] = useState(task.name);
  const area = useRef<HTMLTextAreaElement>(null);
  const finished = useRef(false);

  // Before paint, so that what is typed right after the click lands in the task's own name.
  useLayoutEffect(() => {
    if (!editing) return;
    finished.current = false;
    setText(task.name);
    const el = area.current;
    if (el) {
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }
    // Only on entering the editor: later renders keep what is being typed.
  }, [editing]);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const name = collapseName(text);
    onDone(save && name !== "" && name !== task.name ? name : null);
  };

  if (!editing) {
    return (
      <span
        className={task.done ? "tasks-name is-done" : "tasks-name"}
        onClick={task.done ? undefined : onEdit}
      >
        {task.name}
      </span>
    );
  }
  return (
    <GrowingTextArea
      ref={area}
      className="tasks-name-input"
      aria-label="Task name"
      value={text}
      onChange={setText}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          finish(true);
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          finish(false);
        }
      }}
    />
  );
}

export function NotesButton({
  task,
  open,
  onToggle,
}: {
  task: Task;
  open: boolean;
  onToggle(): void;
}) {
  const filled = hasNotes(task);
  return (
    <button
      type="button"
      className={[
        "icon-button",
        "tasks-notes-button",
        filled ? "has-notes" : "",
        open ? "is-on" : "",
      ].join(" ")}
      aria-label={filled ? "View notes" : "Add notes"}
      title={filled ? "View notes" : "Add notes"}
      aria-expanded={open}
      onClick={onToggle}
    >
      <NotesLines size={15} />
    </button>
  );
}

export function DeleteButton({ onDelete }: { onDelete(): void }) {
  return (
    <button
      type="button"
      className="icon-button tasks-delete"
      aria-label="Delete task"
      title="Delete task"
      onClick={onDelete}
    >
      <Trash size={15} />
    </button>
  );
}

export interface NotesEditorHandle {
  /** Saves the lines trimmed, blank ones dropped: the field is closing. */
  close(): void;
}

/**
 * The notes of a task while open: typing saves the lines as they are half a second after the
 * last key; closing saves them tidied; going away with a save pending saves at once.
 */
export const TaskNotesEditor = forwardRef<
  NotesEditorHandle,
  { task: Task; onSave(notes: string[]): void; onClose(): void }
>(function TaskNotesEditor({ task, onSave, onClose }, ref) {
  const [text, setText] = useState(() => task.notes.join("\n"));
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ text, onSave });
  latest.current = { text, onSave };

  const flush = () => {
    if (pending.current === null) return;
    clearTimeout(pending.current);
    pending.current = null;
    latest.current.onSave(latest.current.text.split("\n"));
  };

  useEffect(() => flush, []);

  const close = () => {
    if (pending.current !== null) clearTimeout(pending.current);
    pending.current = null;
    if (task.done) {
      onClose();
      return;
    }
    const tidy = keptNoteLines(latest.current.text.split("\n"));
    if (JSON.stringify(tidy) !== JSON.stringify(task.notes)) latest.current.onSave(tidy);
    onClose();
  };
  useImperativeHandle(ref, () => ({ close }));

  return (
    <NotesField
      className="tasks-row-notes"
      aria-label={`Notes for ${task.name}`}
      placeholder={task.done ? "" : "Add notes"}
      autoFocus={!task.done}
      readOnly={task.done}
      value={text}
      onChange={(value) => {
        setText(value);
        if (pending.current !== null) clearTimeout(pending.current);
        pending.current = setTimeout(() => {
          pending.current = null;
          latest.current.onSave(latest.current.text.split("\n"));
        }, NOTES_SAVE_MS);
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          close();
        }
      }}
    />
  );
});
