// Adding a task to a section: a name, then optionally a priority, a due date and notes.

import { useRef, useState, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { NotesLines } from "../icons/icons.tsx";
import { DueField } from "./DueField.tsx";
import { PriorityField } from "./PriorityField.tsx";
import { collapseName, keptNoteLines, type Priority } from "./task.ts";
import { GrowingTextArea, NotesField } from "./text-areas.tsx";

export interface NewTaskFields {
  name: string;
  priority: Priority;
  due: string | null;
  notes: string[];
}

/** Cmd+. on a Mac keyboard, Ctrl+. elsewhere. */
const isNotesKey = (event: KeyboardEvent) => event.key === "." && (event.metaKey || event.ctrlKey);
const isSubmitKey = (event: KeyboardEvent) =>
  event.key === "Enter" && (event.metaKey || event.ctrlKey);

export function AddTaskForm({
  today,
  onSubmit,
  onCancel,
}: {
  today: string;
  onSubmit(fields: NewTaskFields): void;
  onCancel(): void;
}) {
  const [name, setName] = useState("");
  const [priority, setPriority] = useState<Priority>("");
  const [due, setDue] = useState<string | null>(null);
  const [notes, setNotes] = useState("");
  const [notesOpen, setNotesOpen] = useState(false);
  const nameArea = useRef<HTMLTextAreaElement>(null);
  const notesArea = useRef<HTMLTextAreaElement>(null);
  const noteCount = keptNoteLines(notes.split("\n")).length;

  const submit = () => {
    const collapsed = collapseName(name);
    if (collapsed === "") return;
    onSubmit({ name: collapsed, priority, due, notes: keptNoteLines(notes.split("\n")) });
  };

  // Rendered at once, so keys typed right after the shortcut land in the right field.
  const toggleNotes = () => {
    const opening = !notesOpen;
    flushSync(() => setNotesOpen(opening));
    (opening ? notesArea.current : nameArea.current)?.focus();
  };

  const onFormKey = (event: KeyboardEvent) => {
    if (isNotesKey(event)) {
      event.preventDefault();
      toggleNotes();
    }
  };

  return (
    <div className="tasks-add-form" onKeyDown={onFormKey}>
      <GrowingTextArea
        ref={nameArea}
        className="tasks-add-form__name"
        aria-label="Task name"
        placeholder="Task name"
        autoFocus
        value={name}
        onChange={setName}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !isSubmitKey(event)) {
            event.preventDefault();
            submit();
          } else if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          }
        }}
      />
      {notesOpen && (
        <NotesField
          ref={notesArea}
          className="tasks-add-form__notes"
          aria-label="Notes"
          placeholder="Notes"
          value={notes}
          onChange={setNotes}
          onKeyDown={(event) => {
            if (isSubmitKey(event)) {
              event.preventDefault();
              submit();
            } else if (event.key === "Escape") {
              event.preventDefault();
              toggleNotes();
            }
          }}
        />
      )}
      <div className="tasks-add-form__bar">
        <PriorityField value={priority} onChange={setPriority} inForm />
        <DueField value={due} today={today} onChange={setDue} inForm />
        <button
          type="button"
          className={notesOpen ? "tasks-chip is-on" : "tasks-chip"}
          title="Notes (⌘.)"
          aria-pressed={notesOpen}
          onClick={toggleNotes}
        >
          <NotesLines size={14} />
          <span>Notes</span>
          {noteCount > 0 && <span className="tasks-chip__count">{noteCount}</span>}
        </button>
        <span className="tasks-add-form__spacer" />
        <button type="button" className="button button--quiet" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={collapseName(name) === ""}
          onClick={submit}
        >
          Add Task
        </button>
      </div>
    </div>
  );
}
