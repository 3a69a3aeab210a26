// The Shortcuts tab of a Space: saved browser windows with their tab groups, reopened through
// the companion extension or one tab at a time. Every change hands the whole new config to
// the Space view, which saves it.

import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../data/api/index.ts";
import { Plus, Trash, Ungroup } from "../icons/icons.tsx";
import type { TabContentProps } from "../tab-kinds/tab-kind.ts";
import { ConfirmDialog } from "../workspace/Dialog.tsx";
import { NameField } from "../workspace/NameField.tsx";
import { openGroup, openWindow, openWindows } from "./open-shortcuts.ts";
import {
  AddItemField,
  AddNamedForm,
  ExtensionNudge,
  FoldButton,
  ItemRow,
  TabJumpsHeading,
} from "./shortcut-parts.tsx";
import {
  GENERAL_ID,
  readShortcuts,
  shortcutsConfig,
  tabCount,
  windowItems,
  type SavedWindow,
  type ShortcutGroup,
} from "./shortcuts-config.ts";
import {
  addGroup,
  addItem,
  addWindow,
  countsText,
  deleteGroup,
  deleteQuestion,
  deleteWindow,
  removeItem,
  renameGroup,
  renameWindow,
  titleItem,
  ungroup,
} from "./shortcuts-edits.ts";
import { collapsedIds, groupFoldId, readFolded, toggleFold } from "./shortcuts-folds.ts";
import "./shortcuts.css";

type Asking =
  | { what: "window"; window: SavedWindow }
  | { what: "group"; window: SavedWindow; group: ShortcutGroup };

/** The one name or form open for typing, by the fold id of its window or group. */
interface Editing {
  kind: "name" | "add-group" | "add-item";
  id: string;
}

export function ShortcutsTab({ spaceId, config, onConfigChange }: TabContentProps) {
  const windows = useMemo(() => readShortcuts(config), [config]);
  // Changes build on the newest windows, which may not have come back as a prop yet.
  const current = useRef(windows);
  current.current = windows;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const [keptFolds, setKeptFolds] = useState(() => readFolded(spaceId));
  const folded = useMemo(() => keptFolds ?? collapsedIds(windows), [keptFolds, windows]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [addingWindow, setAddingWindow] = useState(false);
  const [asking, setAsking] = useState<Asking | null>(null);
  const [nudge, setNudge] = useState(0);

  const change = (next: SavedWindow[] | null) => {
    if (next === null) return;
    current.current = next;
    onConfigChange(shortcutsConfig(next));
  };
  const fold = (id: string) => setKeptFolds(toggleFold(spaceId, folded, id));
  const showNudge = (count: number) => {
    if (mounted.current) setNudge(count);
  };
  const opening = (run: Promise<void>) =>
    void run.catch((error: unknown) => console.warn("Could not open the tabs:", error));

  const lookUpTitle = (itemId: string, url: string) => {
    api()
      .getLinkTitle(url)
      .then(({ title }) => {
        if (!mounted.current || typeof title !== "string" || title.trim() === "") return;
        change(titleItem(current.current, itemId, title.trim()));
      })
      .catch((error: unknown) => console.warn("Could not look up the link's title:", error));
  };

  const add = (window: SavedWindow, group: ShortcutGroup, text: string): string | null => {
    const added = addItem(current.current, window.id, group.id, text, crypto.randomUUID());
    if (added === null) return null;
    if ("refused" in added) return added.refused;
    change(added.windows);
    lookUpTitle(added.item.id, added.item.url);
    return null;
  };

  const confirmDelete = () => {
    if (!asking) return;
    change(
      asking.what === "window"
        ? deleteWindow(current.current, asking.window.id)
        : deleteGroup(current.current, asking.window.id, asking.group.id),
    );
    setAsking(null);
  };

  const groupBlock = (window: SavedWindow, group: ShortcutGroup) => {
    const general = group.id === GENERAL_ID;
    const foldId = groupFoldId(window, group);
    const open = !folded.has(foldId);
    const renaming = editing?.kind === "name" && editing.id === foldId;
    const addingItem = editing?.kind === "add-item" && editing.id === foldId;
    return (
      <div key={group.id} className="shortcuts-group" data-group={group.id}>
        <div className="shortcuts-group__head" onClick={() => fold(foldId)}>
          <FoldButton open={open} what="group" size={12} />
          {renaming ? (
            <NameField
              initial={group.name}
              label="Group name"
              className="shortcuts-name-field"
              onDone={(name) => {
                setEditing(null);
                if (name !== null) change(renameGroup(current.current, window.id, group.id, name));
              }}
            />
          ) : (
            <span
              className={general ? "shortcuts-group__name" : "shortcuts-group__name is-renamable"}
              onClick={(event) => {
                if (general) return;
                event.stopPropagation();
                setEditing({ kind: "name", id: foldId });
              }}
            >
              {group.name}
            </span>
          )}
          <span className="count-badge">{group.items.length}</span>
          <span className="shortcuts-head__actions" onClick={(event) => event.stopPropagation()}>
            <button
              type="button"
              className="button button--small"
              disabled={group.items.length === 0}
              onClick={() => opening(openGroup(group, showNudge))}
            >
              Open Group
            </button>
            {!general && (
              <>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Ungroup"
                  title="Ungroup"
                  onClick={() => change(ungroup(current.current, window.id, group.id))}
                >
                  <Ungroup size={14} />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Delete group and its tabs"
                  title="Delete group and its tabs"
                  onClick={() => setAsking({ what: "group", window, group })}
                >
                  <Trash size={14} />
                </button>
              </>
            )}
          </span>
        </div>
        {open && (
          <>
            <ul className="shortcuts-items">
              {group.items.map((item) => (
                <ItemRow
                  key={item.id}
                  item={item}
                  onRemove={() => change(removeItem(current.current, window.id, group.id, item.id))}
                />
              ))}
            </ul>
            {addingItem ? (
              <AddItemField
                onAdd={(text) => add(window, group, text)}
                onClose={() => setEditing(null)}
              />
            ) : (
              <button
                type="button"
                className="link-button shortcuts-add"
                onClick={() => setEditing({ kind: "add-item", id: foldId })}
              >
                <Plus size={12} />
                Add Tab
              </button>
            )}
          </>
        )}
      </div>
    );
  };

  const windowCard = (window: SavedWindow) => {
    const open = !folded.has(window.id);
    const count = windowItems(window).length;
    const renaming = editing?.kind === "name" && editing.id === window.id;
    const addingGroup = editing?.kind === "add-group" && editing.id === window.id;
    return (
      <section key={window.id} className="shortcuts-window" data-window={window.id}>
        <div className="shortcuts-window__head" onClick={() => fold(window.id)}>
          <FoldButton open={open} what="window" size={14} />
          {renaming ? (
            <NameField
              initial={window.name}
              label="Window name"
              className="shortcuts-name-field"
              onDone={(name) => {
                setEditing(null);
                if (name !== null) change(renameWindow(current.current, window.id, name));
              }}
            />
          ) : (
            <span
              className="shortcuts-window__name is-renamable"
              onClick={(event) => {
                event.stopPropagation();
                setEditing({ kind: "name", id: window.id });
              }}
            >
              {window.name}
            </span>
          )}
          <span className="count-badge">{count}</span>
          <span className="shortcuts-head__actions" onClick={(event) => event.stopPropagation()}>
            <button
              type="button"
              className="button button--small"
              disabled={count === 0}
              onClick={() => opening(openWindow(window, spaceId, showNudge))}
            >
              Open Window
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Delete window"
              title="Delete window"
              onClick={() => setAsking({ what: "window", window })}
            >
              <Trash size={14} />
            </button>
          </span>
        </div>
        {open && (
          <div className="shortcuts-window__body">
            {window.groups.map((group) => groupBlock(window, group))}
            {addingGroup ? (
              <AddNamedForm
                label="Group name"
                action="Add Group"
                allowBlank={false}
                onAdd={(name) => {
                  setEditing(null);
                  change(addGroup(current.current, window.id, name, crypto.randomUUID()));
                }}
                onCancel={() => setEditing(null)}
              />
            ) : (
              <button
                type="button"
                className="link-button shortcuts-add"
                onClick={() => setEditing({ kind: "add-group", id: window.id })}
              >
                <Plus size={12} />
                Add group
              </button>
            )}
          </div>
        )}
      </section>
    );
  };

  const askedCount =
    asking === null
      ? 0
      : asking.what === "window"
        ? windowItems(asking.window).length
        : asking.group.items.length;

  return (
    <div className="shortcuts">
      {nudge > 0 && <ExtensionNudge count={nudge} onHide={() => setNudge(0)} />}
      <div className="shortcuts-toolbar">
        <TabJumpsHeading />
        <span className="shortcuts-totals">{countsText(windows)}</span>
        <button
          type="button"
          className="button button--primary button--small"
          disabled={tabCount(windows) === 0}
          onClick={() => opening(openWindows(current.current, spaceId, showNudge))}
        >
          Open All Windows
        </button>
      </div>
      <div className="shortcuts-list">
        {windows.length === 0 && <p className="shortcuts-empty">No saved windows yet.</p>}
        {windows.map(windowCard)}
        {addingWindow ? (
          <AddNamedForm
            label="Window name"
            action="Add Window"
            allowBlank
            onAdd={(name) => {
              setAddingWindow(false);
              change(addWindow(current.current, name, crypto.randomUUID()));
            }}
            onCancel={() => setAddingWindow(false)}
          />
        ) : (
          <button
            type="button"
            className="button button--small shortcuts-add-window"
            onClick={() => setAddingWindow(true)}
          >
            <Plus size={14} />
            Add window
          </button>
        )}
      </div>
      {asking && (
        <ConfirmDialog
          title={deleteQuestion(asking.what, askedCount)}
          confirm="Delete"
          onConfirm={confirmDelete}
          onCancel={() => setAsking(null)}
          other={
            asking.what === "group" && askedCount > 0
              ? {
                  label: "Ungroup instead",
                  onChoose: () => {
                    change(ungroup(current.current, asking.window.id, asking.group.id));
                    setAsking(null);
                  },
                }
              : undefined
          }
        />
      )}
    </div>
  );
}
