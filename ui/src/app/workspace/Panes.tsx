// Drawing the pane tree: splits with dividers, and panes with a tab bar over a content slot
// that the Space view fills with the active tab's host.

import {
  Fragment,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type PointerEvent,
} from "react";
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
import { draggedTab, droppedTab, endTabDrag, startTabDrag, TAB_MIME } from "./tab-drag.ts";
import { tabLabel } from "../tab-kinds/registry.ts";
import { startWindowDrag } from "./window-drag.ts";

export interface PaneActions {
  activate(leafId: string, tabId: string): void;
  focusLeaf(leafId: string): void;
  close(tabId: string): void;
  dragStart(leafId: string, tabId: string): void;
  dragEnd(): void;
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
/** How far into a pane, as a share of its size, a drop still counts as its edge. */
const EDGE_SHARE = 0.3;

const carriesTab = (event: DragEvent) => event.dataTransfer.types.includes(TAB_MIME);

export function PaneTreeView({ layout, actions }: TreeProps) {
  const corner = topRightLeaf(layout)?.id ?? null;
  return <NodeView node={layout} root={layout} corner={corner} actions={actions} />;
}

interface NodeProps {
  node: PaneNode;
  root: PaneNode;
  corner: string | null;
  actions: PaneActions;
}

function NodeView(props: NodeProps) {
  return props.node.type === "leaf" ? (
    <Pane {...props} leaf={props.node} />
  ) : (
    <SplitView {...props} split={props.node} />
  );
}

function SplitView({ split, root, corner, actions }: NodeProps & { split: PaneSplit }) {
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
            <NodeView node={child} root={root} corner={corner} actions={actions} />
          </div>
        </Fragment>
      ))}
    </div>
  );
}

function edgeOf(event: globalThis.DragEvent, box: HTMLElement): Side | null {
  const rect = box.getBoundingClientRect();
  const x = (event.clientX - rect.left) / rect.width;
  const y = (event.clientY - rect.top) / rect.height;
  const distances: [Side, number][] = [
    ["left", x],
    ["right", 1 - x],
    ["top", y],
    ["bottom", 1 - y],
  ];
  distances.sort((a, b) => a[1] - b[1]);
  const [side, distance] = distances[0] as [Side, number];
  return distance <= EDGE_SHARE ? side : null;
}

function Pane({ leaf, root, corner, actions }: NodeProps & { leaf: PaneLeaf }) {
  const [edge, setEdge] = useState<Side | null>(null);
  const pane = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const latest = useRef({ leaf, root, actions });
  latest.current = { leaf, root, actions };

  // The tab contents inside are portals of the Space view, so React's events from them do not
  // pass through this pane: listen on the elements themselves.
  useEffect(() => {
    const box = content.current;
    const whole = pane.current;
    if (!box || !whole) return;
    const splittable = () => {
      const drag = draggedTab();
      const { root: tree, leaf: here } = latest.current;
      return drag !== null && canSplitWith(tree, drag.tabId, here.id);
    };
    const over = (event: globalThis.DragEvent) => {
      if (!event.dataTransfer?.types.includes(TAB_MIME) || !splittable()) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      const side = edgeOf(event, box);
      setEdge((was) => (was === side ? was : side));
    };
    const leave = (event: globalThis.DragEvent) => {
      if (!box.contains(event.relatedTarget as Node | null)) setEdge(null);
    };
    const drop = (event: globalThis.DragEvent) => {
      setEdge(null);
      const tabId = droppedTab(event);
      const side = edgeOf(event, box);
      if (!tabId || !side || !splittable()) return;
      event.preventDefault();
      event.stopPropagation();
      endTabDrag();
      latest.current.actions.dropOnEdge(tabId, latest.current.leaf.id, side);
    };
    const focus = () => latest.current.actions.focusLeaf(latest.current.leaf.id);
    box.addEventListener("dragover", over);
    box.addEventListener("dragleave", leave);
    box.addEventListener("drop", drop);
    whole.addEventListener("pointerdown", focus, true);
    return () => {
      box.removeEventListener("dragover", over);
      box.removeEventListener("dragleave", leave);
      box.removeEventListener("drop", drop);
      whole.removeEventListener("pointerdown", focus, true);
    };
  }, []);

  // Before the Space view's layout effect places the hosts.
  const registerSlot = latest.current.actions.registerSlot;
  useLayoutEffect(() => {
    registerSlot(leaf.id, content.current);
    return () => registerSlot(leaf.id, null);
  }, [leaf.id]);

  return (
    <div ref={pane} className="pane" data-leaf={leaf.id}>
      <TabBar leaf={leaf} actions={actions} corner={corner === leaf.id} />
      <div ref={content} className="pane__content" />
      {edge && <div className={`pane__drop pane__drop--${edge}`} aria-hidden="true" />}
    </div>
  );
}

function TabBar({
  leaf,
  actions,
  corner,
}: {
  leaf: PaneLeaf;
  actions: PaneActions;
  corner: boolean;
}) {
  const bar = useRef<HTMLDivElement>(null);
  const [dropAt, setDropAt] = useState<{ index: number; x: number } | null>(null);

  const placeFor = (event: DragEvent) => {
    const tabs = [...(bar.current?.querySelectorAll<HTMLElement>("[role='tab']") ?? [])];
    const barLeft = bar.current?.getBoundingClientRect().left ?? 0;
    for (let i = 0; i < tabs.length; i += 1) {
      const rect = (tabs[i] as HTMLElement).getBoundingClientRect();
      if (event.clientX < rect.left + rect.width / 2) return { index: i, x: rect.left - barLeft };
    }
    const last = tabs[tabs.length - 1]?.getBoundingClientRect();
    return { index: tabs.length, x: last ? last.right - barLeft : 0 };
  };

  return (
    <div
      ref={bar}
      className={corner ? "tab-bar tab-bar--corner" : "tab-bar"}
      role="tablist"
      onDragOver={(event) => {
        if (!carriesTab(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        const place = placeFor(event);
        setDropAt((was) => (was?.index === place.index && was.x === place.x ? was : place));
      }}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropAt(null);
      }}
      onDrop={(event) => {
        const tabId = droppedTab(event);
        const place = placeFor(event);
        setDropAt(null);
        if (!tabId) return;
        event.preventDefault();
        event.stopPropagation();
        endTabDrag();
        actions.dropOnBar(tabId, leaf.id, place.index);
      }}
    >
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
            draggable
            title={label}
            onClick={() => actions.activate(leaf.id, tab.id)}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " ") actions.activate(leaf.id, tab.id);
            }}
            onDragStart={(event) => {
              startTabDrag(event.dataTransfer, tab.id, leaf.id);
              actions.dragStart(leaf.id, tab.id);
            }}
            onDragEnd={actions.dragEnd}
          >
            <TabIcon tabId={tab.id} />
            <span className="tab__label">{label}</span>
            <button
              type="button"
              className="tab__close"
              aria-label={`Close ${label}`}
              draggable={false}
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
      {dropAt && <span className="tab-bar__drop" style={{ left: dropAt.x }} aria-hidden="true" />}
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
