// One Space in the sidebar: its head (caret, name, rename, current dot) and, while open, its
// tabs, its closed tabs and "Manage Space".

import { memo, useEffect, useRef, useState, type PointerEvent } from "react";
import { CaretRight, Pencil, Sliders } from "../icons/icons.tsx";
import { allLeaves, allTabs } from "../../data/spaces/pane-tree.ts";
import { readItemsCollapsed, saveItemsCollapsed } from "./sidebar-prefs.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import { TabIcon } from "./TabIcon.tsx";
import { isBuiltInTab, ITEMS_TAB, itemKindOf, type TabRef } from "../../data/spaces/tabs.ts";
import { byLabel, tabLabel } from "../tab-kinds/registry.ts";

/** What a card can ask of the sidebar, for the Space named. */
export interface SpaceCardActions {
  head(spaceId: string): void;
  toggle(spaceId: string): void;
  rename(spaceId: string, name: string): void;
  openTab(spaceId: string, tab: TabRef): void;
  manage(spaceId: string): void;
  pointerDown(event: PointerEvent, spaceId: string): void;
}

export interface SpaceCardProps {
  space: SpaceRecord;
  current: boolean;
  open: boolean;
  actions: SpaceCardActions;
}

// Memoised: a Space's card is drawn again only when its own Space or state changes.
export const SpaceCard = memo(function SpaceCard(props: SpaceCardProps) {
  const { space, current, open, actions } = props;
  const [renaming, setRenaming] = useState(false);

  return (
    <li
      className={["space-card", open ? "is-open" : "", current ? "is-current" : ""].join(" ")}
      data-space-card={space.id}
    >
      <div
        className="space-card__head"
        onPointerDown={(event) => actions.pointerDown(event, space.id)}
      >
        <button
          type="button"
          className="space-card__caret icon-button"
          aria-label={open ? "Collapse tabs" : "Expand tabs"}
          aria-expanded={open}
          onClick={() => actions.toggle(space.id)}
        >
          <CaretRight size={14} />
        </button>
        {renaming ? (
          <RenameInput
            name={space.name}
            onDone={(name) => {
              setRenaming(false);
              if (name !== null) actions.rename(space.id, name);
            }}
          />
        ) : (
          <button
            type="button"
            className="space-card__name"
            onClick={() => actions.head(space.id)}
            title={space.name}
          >
            {space.name}
          </button>
        )}
        {!renaming && (
          <button
            type="button"
            className="space-card__rename icon-button"
            aria-label="Rename Space"
            title="Rename"
            onClick={() => setRenaming(true)}
          >
            <Pencil size={13} />
          </button>
        )}
        {current && <span className="space-card__dot" aria-label="Current Space" />}
      </div>
      {open && <CardBody {...props} />}
    </li>
  );
});

/** The name as an input: Enter or leaving keeps a changed, non-blank name; Escape restores. */
function RenameInput({ name, onDone }: { name: string; onDone(name: string | null): void }) {
  const [text, setText] = useState(name);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (keep: boolean) => {
    if (done.current) return;
    done.current = true;
    const trimmed = text.trim();
    onDone(keep && trimmed !== "" && trimmed !== name ? trimmed : null);
  };
  return (
    <input
      ref={input}
      className="space-card__input"
      aria-label="Space name"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(true);
        else if (event.key === "Escape") finish(false);
      }}
    />
  );
}

function TabRow({
  tab,
  shown,
  onOpen,
  nested = false,
}: {
  tab: TabRef;
  shown: boolean;
  onOpen(): void;
  nested?: boolean;
}) {
  return (
    <button
      type="button"
      className={["space-card__tab", shown ? "is-shown" : "", nested ? "is-nested" : ""].join(" ")}
      onClick={onOpen}
    >
      <TabIcon tabId={tab.id} size={14} />
      <span>{tabLabel(tab)}</span>
    </button>
  );
}

function CardBody({ space, actions }: SpaceCardProps) {
  const onOpenTab = (tab: TabRef) => actions.openTab(space.id, tab);
  const [itemsFolded, setItemsFolded] = useState(() => readItemsCollapsed(space.id));
  const open = allTabs(space.layout);
  const shown = new Set(allLeaves(space.layout).map((leaf) => leaf.activeTab));
  const builtIn = byLabel(open.filter((tab) => isBuiltInTab(tab.id)));
  const items = open.filter((tab) => itemKindOf(tab.id) !== null);
  const underNotes = builtIn.some((tab) => tab.id === ITEMS_TAB);
  const closed = byLabel(space.closed_tabs);

  const itemRows = items.map((tab) => (
    <TabRow
      key={tab.id}
      tab={tab}
      shown={shown.has(tab.id)}
      nested={underNotes}
      onOpen={() => onOpenTab(tab)}
    />
  ));

  return (
    <div className="space-card__body">
      {builtIn.map((tab) =>
        tab.id === ITEMS_TAB && items.length > 0 ? (
          <div key={tab.id} className="space-card__group">
            <div className="space-card__row-with-caret">
              <TabRow tab={tab} shown={shown.has(tab.id)} onOpen={() => onOpenTab(tab)} />
              <button
                type="button"
                className={
                  itemsFolded
                    ? "icon-button space-card__items"
                    : "icon-button space-card__items is-open"
                }
                aria-label={itemsFolded ? "Show open notes and files" : "Hide open notes and files"}
                aria-expanded={!itemsFolded}
                onClick={() => {
                  saveItemsCollapsed(space.id, !itemsFolded);
                  setItemsFolded(!itemsFolded);
                }}
              >
                <CaretRight size={12} />
              </button>
            </div>
            {!itemsFolded && itemRows}
          </div>
        ) : (
          <TabRow key={tab.id} tab={tab} shown={shown.has(tab.id)} onOpen={() => onOpenTab(tab)} />
        ),
      )}
      {!underNotes && itemRows}
      {closed.length > 0 && (
        <div className="space-card__closed">
          <span className="space-card__heading">Closed</span>
          {closed.map((tab) => (
            <TabRow key={tab.id} tab={tab} shown={false} onOpen={() => onOpenTab(tab)} />
          ))}
        </div>
      )}
      <button
        type="button"
        className="space-card__tab space-card__manage"
        onClick={() => actions.manage(space.id)}
      >
        <Sliders size={14} />
        <span>Manage Space</span>
      </button>
    </div>
  );
}
