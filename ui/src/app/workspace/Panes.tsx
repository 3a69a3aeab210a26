// Drawing the pane tree: splits with dividers, and panes with a tab bar over a content slot
// that the Space view fills with the active tab's host.

import { Fragment, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { Close, Sliders } from "../icons/icons.tsx";
import { TabIcon } from "./TabIcon.tsx";
import {
  canSplitWith,
  resizeWeights,
  topRightLeaf,
  type PaneLeaf,
  type PaneNode,
  type PaneSplit,
  type Side,
} from "../../data/spaces/pane-tree.ts";
import { pressTab, useTabDropTarget, type TabDragHandlers } from "./tab-drag.ts";
import { tabLabel } from "../tab-kinds/registry.ts";
import { startWindowDrag } from "./window-drag.ts";

export interface PaneActions {
  activate(leafId: string, tabId: string): void;
  focusLeaf(leafId: string): void;
  close(tabId: string): void;
  dragStart(leafId: string, tabId: string): void;
  /** The dragged tab went nowhere. */
  dragCancel(): void;
  dropOnBar(tabId: string, leafId: string, index: number): void;
  dropOnEdge(tabId: string, leafId: string, side: Side): void;
  resize(splitId: string, sizes: number[]): void;
  registerSlot(leafId: string, el: HTMLElement | null): void;
  openManage(): void;
}

interface TreeProps {
  layout: PaneNode;
  actions: PaneActions;
}

const DIVIDER_PX = 5;

export function PaneTreeView({ layout, actions }: TreeProps) {
  // A drag outlives renders (lifting a tab shows it): it reads the newest tree and actions.
  const latest = useRef({ layout, actions });
  latest.current = { layout, actions };
  const [drag] = useState<TabDragHandlers>(() => ({
    start: (leafId, tabId) => latest.current.actions.dragStart(leafId, tabId),
    canSplit: (tabId, leafId) => canSplitWith(latest.current.layout, tabId, leafId),
    drop: (tabId, target) =>
      target.kind === "bar"
        ? latest.current.actions.dropOnBar(tabId, target.leafId, target.index)
        : latest.current.actions.dropOnEdge(tabId, target.leafId, target.side),
    cancel: () => latest.current.actions.dragCancel(),
  }));
  const corner = topRightLeaf(layout)?.id ?? null;
  return <NodeView node={layout} corner={corner} actions={actions} drag={drag} />;
}

interface NodeProps {
  node: PaneNode;
  corner: string | null;
  actions: PaneActions;
  drag: TabDragHandlers;
}

function NodeView(props: NodeProps) {
  return props.node.type === "leaf" ? (
    <Pane {...props} leaf={props.node} />
  ) : (
    <SplitView {...props} split={props.node} />
  );
}

function SplitView({ split, corner, actions, drag }: NodeProps & { split: PaneSplit }) {
  const box = useRef<HTMLDivElement>(null);
  const sizes = split.sizes ?? split.children.map(() => 1);
  const row = split.direction === "row";

  const startResize = (event: PointerEvent<HTMLDivElement>, index: number) => {
    if (event.button !== 0 || !box.current) return;
    event.preventDefault();
    const handle = event.currentTarget;
    handle.setPointerCapture(event.pointerId);
    const rect = box.current.getBoundingClientRect();
    const length = (row ? rect.width : rect.height) - DIVIDER_PX * (split.children.length - 1);
    const start = row ? event.clientX : event.clientY;
    const from = [...sizes];
    document.body.classList.add(row ? "is-resizing-row" : "is-resizing-column");
    const move = (e: globalThis.PointerEvent) => {
      const delta = (row ? e.clientX : e.clientY) - start;
      actions.resize(split.id, resizeWeights(from, index, delta, length));
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      document.body.classList.remove("is-resizing-row", "is-resizing-column");
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
  };

  return (
    <div ref={box} className={`split split--${split.direction}`}>
      {split.children.map((child, i) => (
        <Fragment key={child.id}>
          {i > 0 && (
            <div
              className="split__divider"
              role="separator"
              aria-orientation={row ? "vertical" : "horizontal"}
              onPointerDown={(event) => startResize(event, i - 1)}
            />
          )}
          <div className="split__child" style={{ flexGrow: sizes[i] ?? 1 }}>
            <NodeView node={child} corner={corner} actions={actions} drag={drag} />
          </div>
        </Fragment>
      ))}
    </div>
  );
}

function Pane({ leaf, corner, actions, drag }: NodeProps & { leaf: PaneLeaf }) {
  const target = useTabDropTarget(leaf.id);
  const edge = target?.kind === "edge" ? target.side : null;
  const pane = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const latest = useRef({ leaf, actions });
  latest.current = { leaf, actions };

  // The tab contents inside are portals of the Space view, so React's events from them do not
  // pass through this pane: listen on the element itself.
  useEffect(() => {
    const whole = pane.current;
    if (!whole) return;
    const focus = () => latest.current.actions.focusLeaf(latest.current.leaf.id);
    whole.addEventListener("pointerdown", focus, true);
    return () => whole.removeEventListener("pointerdown", focus, true);
  }, []);

  // Before the Space view's layout effect places the hosts.
  const registerSlot = latest.current.actions.registerSlot;
  useLayoutEffect(() => {
    registerSlot(leaf.id, content.current);
    return () => registerSlot(leaf.id, null);
  }, [leaf.id]);

  return (
    <div ref={pane} className="pane" data-leaf={leaf.id}>
      <TabBar leaf={leaf} actions={actions} drag={drag} corner={corner === leaf.id} />
      <div ref={content} className="pane__content" />
      {edge && <div className={`pane__drop pane__drop--${edge}`} aria-hidden="true" />}
    </div>
  );
}

function TabBar({
  leaf,
  actions,
  drag,
  corner,
}: {
  leaf: PaneLeaf;
  actions: PaneActions;
  drag: TabDragHandlers;
  corner: boolean;
}) {
  const target = useTabDropTarget(leaf.id);
  const dropAt = target?.kind === "bar" ? target.x : null;

  return (
    <div className={corner ? "tab-bar tab-bar--corner" : "tab-bar"} role="tablist">
      {leaf.tabs.map((tab) => {
        const label = tabLabel(tab);
        const active = tab.id === leaf.activeTab;
        return (
          <div
            key={tab.id}
            role="tab"
            aria-selected={active}
            tabIndex={active ? 0 : -1}
            className={active ? "tab is-active" : "tab"}
            data-tab={tab.id}
            title={label}
            onClick={() => actions.activate(leaf.id, tab.id)}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " ") actions.activate(leaf.id, tab.id);
            }}
            onPointerDown={(event) => pressTab(event, tab.id, leaf.id, drag)}
          >
            <TabIcon tabId={tab.id} />
            <span className="tab__label">{label}</span>
            <button
              type="button"
              className="tab__close"
              aria-label={`Close ${label}`}
              onClick={(event) => {
                event.stopPropagation();
                actions.close(tab.id);
              }}
            >
              <Close size={12} />
            </button>
          </div>
        );
      })}
      {dropAt !== null && (
        <span className="tab-bar__drop" style={{ left: dropAt }} aria-hidden="true" />
      )}
      <span className="tab-bar__fill" onMouseDown={startWindowDrag} />
      {corner && (
        <button
          type="button"
          className="icon-button tab-bar__manage"
          aria-label="Manage Space"
          title="Manage Space"
          onClick={actions.openManage}
        >
          <Sliders size={15} />
        </button>
      )}
    </div>
  );
}
