// The two ways of showing a Space's tasks: a List of sections and a Board of columns.

import { memo, useRef, type PointerEvent } from "react";
import { CaretRight, Plus } from "../icons/icons.tsx";
import { AddTaskForm, type NewTaskFields } from "./AddTaskForm.tsx";
import { DueField, DueText } from "./DueField.tsx";
import { PriorityBadge, PriorityField } from "./PriorityField.tsx";
import { SECTIONS, type SectionKey, type Task } from "./task.ts";
import {
  DeleteButton,
  NotesButton,
  TaskCheck,
  TaskName,
  TaskNotesEditor,
  type NotesEditorHandle,
} from "./task-parts.tsx";
import { drawnRows, type Sections } from "./task-sort.ts";
import type { Folds } from "./view-prefs.ts";

/** What a view can do to the tasks and to what is open around them. */
export interface TaskViewActions {
  update(task: Task): void;
  toggle(task: Task): void;
  remove(task: Task): void;
  add(fields: NewTaskFields, section: SectionKey): void;
  editName(taskId: string | null): void;
  setNotesOpen(taskId: string, open: boolean): void;
  openAddForm(section: SectionKey | null): void;
  toggleFold(section: SectionKey): void;
  pointerDown(event: PointerEvent, taskId: string): void;
}

export interface TaskViewProps {
  sections: Sections;
  folds: Folds;
  /** How many rows to draw for now, in the order shown; null draws them all. */
  rowLimit: number | null;
  today: string;
  editingName: string | null;
  openNotes: ReadonlySet<string>;
  addForm: SectionKey | null;
  actions: TaskViewActions;
}

interface ItemProps {
  task: Task;
  section: SectionKey;
  board: boolean;
  today: string;
  editing: boolean;
  notesOpen: boolean;
  actions: TaskViewActions;
}

/** One task: its row or card, and its notes when open. */
const TaskItem = memo(function TaskItem({
  task,
  section,
  board,
  today,
  editing,
  notesOpen,
  actions,
}: ItemProps) {
  const editor = useRef<NotesEditorHandle>(null);
  const toggleNotes = () =>
    notesOpen ? editor.current?.close() : actions.setNotesOpen(task.id, true);
  const name = (
    <TaskName
      task={task}
      editing={editing}
      onEdit={() => actions.editName(task.id)}
      onDone={(changed) => {
        actions.editName(null);
        if (changed !== null) actions.update({ ...task, name: changed });
      }}
    />
  );
  const priority = task.done ? (
    <span className={task.priority ? "tasks-static" : "tasks-static is-empty"}>
      <PriorityBadge value={task.priority} />
    </span>
  ) : (
    <PriorityField
      value={task.priority}
      onChange={(priority) => actions.update({ ...task, priority })}
    />
  );
  const due = task.done ? (
    <span className={task.due ? "tasks-static" : "tasks-static is-empty"}>
      <DueText due={task.due} today={today} />
    </span>
  ) : (
    <DueField
      value={task.due}
      today={today}
      onChange={(value) => actions.update({ ...task, due: value })}
    />
  );
  const notes = notesOpen && (
    <TaskNotesEditor
      ref={editor}
      task={task}
      onSave={(lines) => actions.update({ ...task, notes: lines })}
      onClose={() => actions.setNotesOpen(task.id, false)}
    />
  );
  const controls = (
    <>
      <NotesButton task={task} open={notesOpen} onToggle={toggleNotes} />
      <DeleteButton onDelete={() => actions.remove(task)} />
    </>
  );

  return (
    <div
      className={board ? (task.done ? "tasks-card is-done" : "tasks-card") : "tasks-row-unit"}
      data-unit="row"
      data-section={section}
      data-task={task.id}
      onPointerDown={(event) => actions.pointerDown(event, task.id)}
    >
      {board ? (
        <>
          <div className="tasks-card__top">
            <TaskCheck task={task} onToggle={() => actions.toggle(task)} />
            {name}
          </div>
          <div className="tasks-card__meta">
            {priority}
            {due}
            <span className="tasks-card__spacer" />
            {controls}
          </div>
          {notes}
        </>
      ) : (
        <>
          <div className={task.done ? "tasks-row is-done" : "tasks-row"}>
            <TaskCheck task={task} onToggle={() => actions.toggle(task)} />
            <div className="tasks-row__name">{name}</div>
            <div className="tasks-row__priority">{priority}</div>
            <div className="tasks-row__due">{due}</div>
            <div className="tasks-row__controls">{controls}</div>
          </div>
          {notes && <div className="tasks-row__notes">{notes}</div>}
        </>
      )}
    </div>
  );
});

/** The end of a section: "Add a task..." or the form it opens. */
const AddTail = memo(function AddTail({
  section,
  formOpen,
  today,
  actions,
}: {
  section: SectionKey;
  formOpen: boolean;
  today: string;
  actions: TaskViewActions;
}) {
  return (
    <div className="tasks-tail" data-unit="tail" data-section={section}>
      {formOpen ? (
        <AddTaskForm
          today={today}
          onSubmit={(fields) => {
            actions.add(fields, section);
            actions.openAddForm(null);
          }}
          onCancel={() => actions.openAddForm(null)}
        />
      ) : (
        <button type="button" className="tasks-add" onClick={() => actions.openAddForm(section)}>
          <Plus size={14} />
          <span>Add a task...</span>
        </button>
      )}
    </div>
  );
});

interface SectionProps {
  section: SectionKey;
  label: string;
  tasks: Task[];
  /** How many of the tasks to draw. */
  drawn: number;
  today: string;
  editingName: string | null;
  openNotes: ReadonlySet<string>;
  addForm: SectionKey | null;
  actions: TaskViewActions;
}

/** The tasks of one section and its tail; a section whose props are unchanged is skipped. */
function SectionItems({ board, ...props }: SectionProps & { board: boolean }) {
  const { section, tasks, drawn, today, editingName, openNotes, addForm, actions } = props;
  return (
    <>
      {(drawn < tasks.length ? tasks.slice(0, drawn) : tasks).map((task) => (
        <TaskItem
          key={task.id}
          task={task}
          section={section}
          board={board}
          today={today}
          editing={editingName === task.id}
          notesOpen={openNotes.has(task.id)}
          actions={actions}
        />
      ))}
      {section !== "done" && (
        <AddTail section={section} formOpen={addForm === section} today={today} actions={actions} />
      )}
    </>
  );
}

const ListSection = memo(function ListSection({
  folded,
  ...props
}: SectionProps & { folded: boolean }) {
  const { section, label, tasks, actions } = props;
  return (
    <section className={`tasks-section tasks-section--${section}`} aria-label={label}>
      <div className="tasks-section__head" data-unit="header" data-section={section}>
        <button
          type="button"
          className={folded ? "tasks-section__toggle" : "tasks-section__toggle is-open"}
          aria-expanded={!folded}
          onClick={() => actions.toggleFold(section)}
        >
          <CaretRight size={14} className="tasks-caret" />
          <span className="tasks-section__label">{label}</span>
          <span className="count-badge tasks-count">{tasks.length}</span>
        </button>
      </div>
      {!folded && <SectionItems {...props} board={false} />}
    </section>
  );
});

const BoardColumn = memo(function BoardColumn(props: SectionProps) {
  const { section, label, tasks } = props;
  return (
    <section className={`tasks-column tasks-column--${section}`} aria-label={label}>
      <div className="tasks-column__head">
        <span className="tasks-column__dot" />
        <span className="tasks-section__label">{label}</span>
        <span className="count-badge tasks-count">{tasks.length}</span>
      </div>
      <div className="tasks-column__list" data-column-list={section}>
        <SectionItems {...props} board />
      </div>
    </section>
  );
});

function sectionProps(
  props: TaskViewProps,
  section: SectionKey,
  label: string,
  drawn: number,
): SectionProps {
  const { sections, today, editingName, openNotes, addForm, actions } = props;
  return {
    section,
    label,
    tasks: sections[section],
    drawn,
    today,
    editingName,
    openNotes,
    addForm,
    actions,
  };
}

export function TaskList(props: TaskViewProps) {
  const drawn = drawnRows(props.sections, props.folds, props.rowLimit);
  return (
    <div className="tasks-list" data-drag-scroller>
      <div className="tasks-list__columns" aria-hidden="true">
        <span />
        <span>Task</span>
        <span>Priority</span>
        <span>Due</span>
        <span />
      </div>
      {SECTIONS.map(({ key, label }) => (
        <ListSection
          key={key}
          {...sectionProps(props, key, label, drawn[key])}
          folded={props.folds[key]}
        />
      ))}
    </div>
  );
}

export function TaskBoard(props: TaskViewProps) {
  return (
    <div className="tasks-board" data-board>
      {SECTIONS.map(({ key, label }) => (
        <BoardColumn
          key={key}
          {...sectionProps(props, key, label, props.rowLimit ?? props.sections[key].length)}
        />
      ))}
    </div>
  );
}
