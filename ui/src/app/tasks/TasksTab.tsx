// The Tasks tab of a Space: its to-do list as a List or a Board, searched, edited and
// dragged. Every change hands the whole new list to the Space view, which sends the edits.

import { startTransition, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { BoardView, ListView } from "../icons/icons.tsx";
import { SearchField } from "../workspace/SearchField.tsx";
import { useStableMethods } from "../workspace/stable-methods.ts";
import { today } from "./due-date.ts";
import {
  keepUnchanged,
  moveToSection,
  newTask,
  readTasks,
  sectionOf,
  toggleDone,
  type SectionKey,
  type Task,
} from "./task.ts";
import { useTaskDrag } from "./task-drag.ts";
import { groupTasks, keepSections, noMatchText, type Sections } from "./task-sort.ts";
import { TaskBoard, TaskList, type TaskViewActions } from "./task-views.tsx";
import { readFolds, readView, saveFolds, saveView, type TasksView } from "./view-prefs.ts";
import "./tasks.css";

export interface TasksTabProps {
  spaceId: string | null;
  /** The `todo` config: the task list as stored. */
  config: unknown;
  onConfigChange(tasks: Task[]): void;
}

/** More rows than a window usually has room for. */
const FIRST_ROWS = 40;

const subscribeToday = (changed: () => void) => today().subscribe(changed);
const readToday = () => today().get();

export function TasksTab({ spaceId, config, onConfigChange }: TasksTabProps) {
  // Tasks that did not change stay the same objects, so their rows are not drawn again.
  const shownTasks = useRef<Task[]>([]);
  const tasks = useMemo(
    () => (shownTasks.current = keepUnchanged(shownTasks.current, readTasks(config))),
    [config],
  );
  const current = useRef(tasks);
  current.current = tasks;
  const day = useSyncExternalStore(subscribeToday, readToday);
  const root = useRef<HTMLDivElement>(null);

  const [view, setView] = useState<TasksView>(() => readView(spaceId));
  const [folds, setFolds] = useState(() => readFolds(spaceId));
  const [search, setSearch] = useState("");
  const [addForm, setAddForm] = useState<SectionKey | null>(null);
  const [editingName, setEditingName] = useState<string | null>(null);
  const [openNotes, setOpenNotes] = useState<ReadonlySet<string>>(new Set());

  const shownSections = useRef<Sections | null>(null);
  const sections = useMemo(
    () => (shownSections.current = keepSections(shownSections.current, groupTasks(tasks, search))),
    [tasks, search],
  );
  const emptyText = noMatchText(sections, search);

  // Changes build on the newest list, which may not have come back as a prop yet.
  const change = (next: Task[]) => {
    current.current = next;
    onConfigChange(next);
  };
  const replace = (task: Task) =>
    change(current.current.map((held) => (held.id === task.id ? task : held)));

  const drag = useTaskDrag({
    mode: view,
    root,
    sectionOf: (id) => {
      const task = current.current.find((held) => held.id === id);
      return task ? sectionOf(task) : null;
    },
    onMove: (id, section) => {
      const task = current.current.find((held) => held.id === id);
      if (task) replace(moveToSection(task, section));
    },
  });

  const actions: TaskViewActions = useStableMethods({
    update: replace,
    toggle: (task) => replace(toggleDone(task)),
    remove: (task) => {
      change(current.current.filter((held) => held.id !== task.id));
      setOpenNotes((open) => {
        const next = new Set(open);
        next.delete(task.id);
        return next;
      });
    },
    add: (fields, section) => change([...current.current, moveToSection(newTask(fields), section)]),
    editName: setEditingName,
    setNotesOpen: (id, open) =>
      setOpenNotes((was) => {
        const next = new Set(was);
        if (open) next.add(id);
        else next.delete(id);
        return next;
      }),
    openAddForm: setAddForm,
    toggleFold: (section) => {
      const next = { ...folds, [section]: !folds[section] };
      setFolds(next);
      saveFolds(spaceId, next);
    },
    pointerDown: drag.onPointerDown,
  });

  const choose = (next: TasksView) => {
    setView(next);
    saveView(spaceId, next);
  };

  // A list just opened draws the rows a window can show, and the rest just after it is shown.
  const [allRows, setAllRows] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => startTransition(() => setAllRows(true)));
    return () => cancelAnimationFrame(frame);
  }, []);
  const rowLimit = allRows ? null : FIRST_ROWS;

  const viewProps = {
    sections,
    folds,
    rowLimit,
    today: day,
    editingName,
    openNotes,
    addForm,
    actions,
  };

  return (
    <div ref={root} className={`tasks tasks--${view}`}>
      <div className="tasks-toolbar">
        <SearchField
          className="tasks-search"
          label="Search tasks"
          value={search}
          onChange={setSearch}
        />
        <div className="segmented" role="group" aria-label="View">
          <button type="button" aria-pressed={view === "list"} onClick={() => choose("list")}>
            <ListView size={14} />
            <span>List</span>
          </button>
          <button type="button" aria-pressed={view === "board"} onClick={() => choose("board")}>
            <BoardView size={14} />
            <span>Board</span>
          </button>
        </div>
      </div>
      {emptyText !== null ? (
        <p className="tasks-empty">{emptyText}</p>
      ) : view === "list" ? (
        <TaskList {...viewProps} />
      ) : (
        <TaskBoard {...viewProps} />
      )}
    </div>
  );
}
