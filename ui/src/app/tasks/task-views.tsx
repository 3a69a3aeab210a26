// The two ways of showing a Space's tasks: a List of sections and a Board of columns.

import { useRef, type PointerEvent } from "react";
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
import type { Sections } from "./task-sort.ts";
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
  today: string;
  editingName: string | null;
  openNotes: ReadonlySet<string>;
  addForm: SectionKey | null;
  actions: TaskViewActions;
}

interface ItemProps {
  task: Task;
  section: SectionKey;
  props: TaskViewProps;
}

/** One task: its row or card, and its notes when open. */
function TaskItem({ task, section, props, board }: ItemProps & { board: boolean }) {
  const { actions, today } = props;
  const editor = useRef<NotesEditorHandle>(null);
  const notesOpen = props.openNotes.has(task.id);
  const toggleNotes = () =>
    notesOpen ? editor.current?.close() : actions.setNotesOpen(task.id, true);
  const name = (
    <TaskName
      task={task}
      editing={props.editingName === task.id}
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
}

/** The end of a section: "Add a task..." or the form it opens. */
function AddTail({ section, props }: { section: SectionKey; props: TaskViewProps }) {
  const { actions } = props;
  return (
    <div className="tasks-tail" data-unit="tail" data-section={section}>
      {props.addForm === section ? (
        <AddTaskForm
          today={props.today}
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
}

export function TaskList(props: TaskViewProps) {
  const { sections, folds, actions } = props;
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
        <section key={key} className={`tasks-section tasks-section--${key}`} aria-label={label}>
          <div className="tasks-section__head" data-unit="header" data-section={key}>
            <button
              type="button"
              className={folds[key] ? "tasks-section__toggle" : "tasks-section__toggle is-open"}
              aria-expanded={!folds[key]}
              onClick={() => actions.toggleFold(key)}
            >
              <CaretRight size={14} className="tasks-caret" />
              <span className="tasks-section__label">{label}</span>
              <span className="tasks-count">{sections[key].length}</span>
            </button>
          </div>
          {!folds[key] && (
            <>
              {sections[key].map((task) => (
                <TaskItem key={task.id} task={task} section={key} props={props} board={false} />
              ))}
              {key !== "done" && <AddTail section={key} props={props} />}
            </>
          )}
        </section>
      ))}
    </div>
  );
}

export function TaskBoard(props: TaskViewProps) {
  const { sections } = props;
  return (
    <div className="tasks-board" data-board>
      {SECTIONS.map(({ key, label }) => (
        <section key={key} className={`tasks-column tasks-column--${key}`} aria-label={label}>
          <div className="tasks-column__head">
            <span className="tasks-column__dot" />
            <span className="tasks-section__label">{label}</span>
            <span className="tasks-count">{sections[key].length}</span>
          </div>
          <div className="tasks-column__list" data-column-list={key}>
            {sections[key].map((task) => (
              <TaskItem key={task.id} task={task} section={key} props={props} board />
            ))}
            {key !== "done" && <AddTail section={key} props={props} />}
          </div>
        </section>
      ))}
    </div>
  );
}
