// Dragging a tab onto a tab bar or a pane's edge with the pointer: a press on a tab, then 4 px
// of movement lifts it; a copy drawn by the page follows the pointer, the bar or edge under it
// shows where the tab would go, and the release puts it there. (A toolkit drag would need WebKit
// to snapshot the tab for its drag image, which it cannot do while painting without
// compositing.)

import { useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import type { Side } from "../../data/spaces/pane-tree.ts";
import { followPointer, swallowNextClick } from "./pointer.ts";

const START_DISTANCE = 4;
/** How far into a pane, as a share of its size, a drop still counts as its edge. */
const EDGE_SHARE = 0.3;

/** Where a released tab would go: a place in a bar (`x` from the bar's left) or a pane's edge. */
export type TabDropTarget =
  | { kind: "bar"; leafId: string; index: number; x: number }
  | { kind: "edge"; leafId: string; side: Side };

export interface TabDragHandlers {
  /** The tab was lifted. */
  start(leafId: string, tabId: string): void;
  /** Whether the tab may split the pane `leafId`. */
  canSplit(tabId: string, leafId: string): boolean;
  drop(tabId: string, target: TabDropTarget): void;
  /** The lifted tab was let go where it cannot go, or Escape put it back. */
  cancel(): void;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The place in a bar for a pointer at `x`: before the first tab whose middle is past it. */
export function barPlace(tabs: readonly Box[], barLeft: number, x: number) {
  for (let i = 0; i < tabs.length; i += 1) {
    const tab = tabs[i] as Box;
    if (x < tab.left + tab.width / 2) return { index: i, x: tab.left - barLeft };
  }
  const last = tabs[tabs.length - 1];
  return { index: tabs.length, x: last ? last.left + last.width - barLeft : 0 };
}

/** The edge of `box` nearest to the point, if the point is near enough to it. */
export function edgeOf(box: Box, x: number, y: number): Side | null {
  const across = (x - box.left) / box.width;
  const down = (y - box.top) / box.height;
  const distances: [Side, number][] = [
    ["left", across],
    ["right", 1 - across],
    ["top", down],
    ["bottom", 1 - down],
  ];
  distances.sort((a, b) => a[1] - b[1]);
  const [side, distance] = distances[0] as [Side, number];
  return distance <= EDGE_SHARE ? side : null;
}

interface Drag {
  tab: HTMLElement;
  tabId: string;
  leafId: string;
  pointerId: number;
  startX: number;
  startY: number;
  handlers: TabDragHandlers;
  lifted: boolean;
  cancelled: boolean;
  grabX: number;
  grabY: number;
  preview: HTMLElement | null;
}

let drag: Drag | null = null;
let unfollow = () => {};

// The target under the lifted tab, for the bars and panes to show.
let shown: TabDropTarget | null = null;
const watchers = new Set<() => void>();

function show(next: TabDropTarget | null): void {
  const same =
    next === shown ||
    (next !== null &&
      shown !== null &&
      next.leafId === shown.leafId &&
      (next.kind === "bar"
        ? shown.kind === "bar" && next.index === shown.index && next.x === shown.x
        : shown.kind === "edge" && next.side === shown.side));
  if (same) return;
  shown = next;
  for (const watcher of watchers) watcher();
}

function watch(changed: () => void): () => void {
  watchers.add(changed);
  return () => watchers.delete(changed);
}

/** The target a lifted tab would go to in pane `leafId`, or null. */
export function useTabDropTarget(leafId: string): TabDropTarget | null {
  return useSyncExternalStore(watch, () => (shown?.leafId === leafId ? shown : null));
}

function targetAt(d: Drag, x: number, y: number): TabDropTarget | null {
  const under = document.elementFromPoint(x, y);
  const pane = under?.closest<HTMLElement>(".pane[data-leaf]");
  const leafId = pane?.dataset["leaf"];
  if (!under || !leafId) return null;
  const bar = under.closest<HTMLElement>(".tab-bar");
  if (bar) {
    const tabs = [...bar.querySelectorAll<HTMLElement>("[role=tab]")].map((tab) =>
      tab.getBoundingClientRect(),
    );
    return { kind: "bar", leafId, ...barPlace(tabs, bar.getBoundingClientRect().left, x) };
  }
  const content = under.closest<HTMLElement>(".pane__content");
  if (!content || !d.handlers.canSplit(d.tabId, leafId)) return null;
  const side = edgeOf(content.getBoundingClientRect(), x, y);
  return side ? { kind: "edge", leafId, side } : null;
}

/** The tab's icon and label, drawn at the pointer. */
function makePreview(tab: HTMLElement, width: number): HTMLElement {
  const preview = document.createElement("div");
  preview.className = "tab-drag-preview";
  preview.setAttribute("aria-hidden", "true");
  preview.style.width = `${width}px`;
  for (const part of tab.querySelectorAll(":scope > svg, :scope > .tab__label")) {
    preview.append(part.cloneNode(true));
  }
  (tab.closest("#app-root") ?? document.body).append(preview);
  return preview;
}

function lift(d: Drag): void {
  d.lifted = true;
  const rect = d.tab.getBoundingClientRect();
  d.grabX = d.startX - rect.left;
  d.grabY = d.startY - rect.top;
  d.preview = makePreview(d.tab, rect.width);
  d.tab.toggleAttribute("data-lifted", true);
  document.body.classList.add("is-dragging-tab");
  d.handlers.start(d.leafId, d.tabId);
}

/** Takes away what the lift drew. */
function putDown(d: Drag): void {
  d.preview?.remove();
  d.preview = null;
  d.tab.removeAttribute("data-lifted");
  document.body.classList.remove("is-dragging-tab");
  show(null);
}

function onMove(event: PointerEvent): void {
  const d = drag;
  if (!d || event.pointerId !== d.pointerId || d.cancelled) return;
  if (!d.lifted) {
    if (Math.hypot(event.clientX - d.startX, event.clientY - d.startY) < START_DISTANCE) return;
    lift(d);
  }
  event.preventDefault();
  if (d.preview) {
    d.preview.style.transform = `translate(${event.clientX - d.grabX}px, ${event.clientY - d.grabY}px)`;
  }
  show(targetAt(d, event.clientX, event.clientY));
}

function finish(): Drag | null {
  const d = drag;
  drag = null;
  unfollow();
  unfollow = () => {};
  return d;
}

function onUp(event: PointerEvent): void {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const d = finish() as Drag;
  if (!d.lifted) return;
  swallowNextClick();
  if (d.cancelled) return;
  const target = targetAt(d, event.clientX, event.clientY);
  putDown(d);
  if (target) d.handlers.drop(d.tabId, target);
  else d.handlers.cancel();
}

function onCancel(event: PointerEvent): void {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const d = finish() as Drag;
  if (!d.lifted || d.cancelled) return;
  putDown(d);
  d.handlers.cancel();
}

function onEscape(event: KeyboardEvent): void {
  const d = drag;
  if (!d?.lifted || d.cancelled) return;
  event.preventDefault();
  event.stopPropagation();
  // Followed until the release, whose click must not count.
  d.cancelled = true;
  putDown(d);
  d.handlers.cancel();
}

/** A press on a tab, which becomes a drag once the pointer moves far enough. */
export function pressTab(
  event: ReactPointerEvent<HTMLElement>,
  tabId: string,
  leafId: string,
  handlers: TabDragHandlers,
): void {
  if (event.button !== 0 || drag || (event.target as Element).closest("button")) return;
  drag = {
    tab: event.currentTarget,
    tabId,
    leafId,
    pointerId: event.pointerId,
    startX: event.clientX,
    startY: event.clientY,
    handlers,
    lifted: false,
    cancelled: false,
    grabX: 0,
    grabY: 0,
    preview: null,
  };
  unfollow = followPointer({ move: onMove, up: onUp, cancel: onCancel, escape: onEscape });
}
