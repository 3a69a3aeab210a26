// Which built-in tabs a Space has, adding and removing them, and deleting the Space.

import { useEffect, useState } from "react";
import { ConfirmDialog, Dialog } from "./Dialog.tsx";
import { countText, deleteQuestion, removalAsks, removalQuestion } from "./manage-space.ts";
import { allTabs } from "../../data/spaces/pane-tree.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource, TabCounts } from "../../data/spaces/space-source.ts";
import { TabIcon } from "./TabIcon.tsx";
import { isBuiltInTab, type TabRef } from "../../data/spaces/tabs.ts";
import { builtInTabs, byLabel } from "../tab-kinds/registry.ts";

export interface ManageSpaceProps {
  space: SpaceRecord;
  source: SpaceSource;
  onAdd(tab: TabRef): void;
  onRemove(tabId: string): void;
  onDelete(): void;
  onClose(): void;
}

type Asking = { kind: "remove"; tab: TabRef } | { kind: "delete" } | null;

export function ManageSpaceDialog({
  space,
  source,
  onAdd,
  onRemove,
  onDelete,
  onClose,
}: ManageSpaceProps) {
  const [counts, setCounts] = useState<TabCounts | null>(null);
  const [asking, setAsking] = useState<Asking>(null);

  useEffect(() => {
    let alive = true;
    source.tabCounts(space.id).then(
      (found) => alive && setCounts(found),
      (error) => console.warn("Could not count the Space's tabs:", error),
    );
    return () => {
      alive = false;
    };
  }, [source, space.id]);

  const present = byLabel(
    [...allTabs(space.layout), ...space.closed_tabs].filter((tab) => isBuiltInTab(tab.id)),
  );
  const absent = byLabel(
    builtInTabs().filter((tab) => !present.some((held) => held.id === tab.id)),
  );

  const remove = (tab: TabRef) => {
    if (removalAsks(tab.id, counts)) setAsking({ kind: "remove", tab });
    else onRemove(tab.id);
  };

  if (asking?.kind === "remove") {
    const question = removalQuestion(
      asking.tab.label,
      space.name,
      countText(asking.tab.id, counts),
    );
    return (
      <ConfirmDialog
        title={question.text}
        detail={question.detail}
        confirm="Remove"
        onConfirm={() => {
          setAsking(null);
          onRemove(asking.tab.id);
        }}
        onCancel={() => setAsking(null)}
      />
    );
  }

  if (asking?.kind === "delete") {
    return (
      <DeleteSpaceConfirm name={space.name} onCancel={() => setAsking(null)} onDelete={onDelete} />
    );
  }

  return (
    <Dialog title={space.name} onClose={onClose} className="manage-space">
      <section className="manage-space__section">
        <h3>
          In this Space <span className="manage-space__count">{present.length}</span>
        </h3>
        {present.length === 0 ? (
          <p className="manage-space__empty">No tabs. This Space shows its empty screen.</p>
        ) : (
          <ul>
            {present.map((tab) => {
              const count = countText(tab.id, counts);
              return (
                <li key={tab.id} className="manage-space__row">
                  <TabIcon tabId={tab.id} />
                  <span className="manage-space__label">{tab.label}</span>
                  {count && <span className="manage-space__meta">{count}</span>}
                  <button
                    type="button"
                    className="button button--small"
                    onClick={() => remove(tab)}
                  >
                    Remove
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <section className="manage-space__section">
        <h3>Not in this Space</h3>
        {absent.length === 0 ? (
          <p className="manage-space__empty">Every tab is already in this Space.</p>
        ) : (
          <ul>
            {absent.map((tab) => (
              <li key={tab.id} className="manage-space__row">
                <TabIcon tabId={tab.id} />
                <span className="manage-space__label">{tab.label}</span>
                <button
                  type="button"
                  className="button button--small"
                  onClick={() => onAdd({ ...tab })}
                >
                  Add
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <div className="dialog__actions dialog__actions--split">
        <button
          type="button"
          className="button button--danger-quiet"
          onClick={() => setAsking({ kind: "delete" })}
        >
          Delete Space
        </button>
        <button type="button" className="button" onClick={onClose}>
          Done
        </button>
      </div>
    </Dialog>
  );
}

function DeleteSpaceConfirm({
  name,
  onCancel,
  onDelete,
}: {
  name: string;
  onCancel(): void;
  onDelete(): void;
}) {
  const [typed, setTyped] = useState("");
  const question = deleteQuestion(name);
  const matches = typed.trim() === name.trim();
  return (
    <ConfirmDialog
      title={question.text}
      detail={question.detail}
      confirm="Delete Space"
      disabled={!matches}
      onConfirm={onDelete}
      onCancel={onCancel}
    >
      <label className="dialog__prompt">
        <span>
          Type <b>{name}</b> to confirm.
        </span>
        <input
          className="text-input"
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && matches) onDelete();
          }}
        />
      </label>
    </ConfirmDialog>
  );
}
