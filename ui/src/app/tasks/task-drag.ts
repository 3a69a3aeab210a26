// Dragging tasks between sections (List) and columns (Board) with the pointer: a floating
// copy follows the pointer, the other rows make room, containers scroll near their edges,
// and on release the copy glides into its slot before the task moves.
//
// The views mark their elements: a unit (`data-unit` = "header", "row" or "tail", with
// `data-section` and, for rows, `data-task`) is what moves as one; the List's scroll
// container is `data-drag-scroller`; the Board is `data-board` with one `data-column-list`
// per section.

import type { PointerEvent as ReactPointerEvent, RefObject } from "react";
import { flushSync } from "react-dom";
import {
  boardTarget,
  edgeScrollStep,
  listTarget,
  type DropTarget,
  type EdgeScroll,
} from "./drag-geometry.ts";
import { SECTIONS, type SectionKey } from "./task.ts";
import { followPointer, swallowNextClick, usePointerController } from "../workspace/pointer.ts";

const START_DISTANCE = 4;
const GLIDE_MS = 180;
const SETTLE_MS = 220;
const NOT_A_HANDLE =
  "input, textarea, select, [contenteditable=''], [contenteditable='true'], .tasks-notes";

interface Unit {
  el: HTMLElement;
  kind: "header" | "row" | "tail";
  section: SectionKey;
  task: string | null;
  /** Top and bottom in its list's content coordinates, measured at lift. */
  top: number;
  bottom: number;
}

interface Group {
  section: SectionKey | null;
  list: HTMLElement;
  units: Unit[];
  /** Where the first unit starts, for an empty group. */
  start: number;
  /** Horizontal centre in the board's content coordinates. */
  centre: number;
  gap: number;
}

interface Drag {
  taskId: string;
  unit: HTMLElement;
  pointerId: number;
  startX: number;
  startY: number;
  x: number;
  y: number;
  started: boolean;
  cancelled: boolean;
  // Set at lift.
  grabX: number;
  grabY: number;
  origin: DOMRect;
  height: number;
  groups: Group[];
  originGroup: number;
  originIndex: number;
  float: HTMLElement | null;
  target: DropTarget | null;
  frame: number;
  lastFrame: number;
  carry: Map<HTMLElement, EdgeScroll>;
  reducedMotion: boolean;
}

export interface TaskDragOptions {
  mode: "list" | "board";
  /** The tab's root: the floating copy lives inside it so the tab's styles apply. */
  root: RefObject<HTMLElement | null>;
  /** The task was dropped in this section; called only when it differs from its own. */
  onMove(taskId: string, section: SectionKey): void;
  sectionOf(taskId: string): SectionKey | null;
}

function contentTop(el: HTMLElement, list: HTMLElement): number {
  return el.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
}

function readUnits(list: HTMLElement, draggedTask: string): Unit[] {
  return [...list.querySelectorAll<HTMLElement>("[data-unit]")]
    .filter((el) => el.dataset["task"] !== draggedTask)
    .map((el) => {
      const top = contentTop(el, list);
      return {
        el,
        kind: el.dataset["unit"] as Unit["kind"],
        section: el.dataset["section"] as SectionKey,
        task: el.dataset["task"] ?? null,
        top,
        bottom: top + el.getBoundingClientRect().height,
      };
    });
}

/** Runs `done` after a transition of `ms`, or at once when there is nothing to wait for. */
function afterGlide(ms: number, done: () => void): void {
  if (ms <= 0) done();
  else setTimeout(done, ms + 20);
}

export function useTaskDrag(options: TaskDragOptions) {
  return usePointerController(options, dragController);
}

/** One controller per view; its listeners stay the same functions for its whole life. */
function dragController(latest: RefObject<TaskDragOptions>) {
  const drag: { current: Drag | null } = { current: null };
  let unfollow = () => {};

  function scrollerOf(root: HTMLElement): HTMLElement | null {
    return root.querySelector<HTMLElement>(
      latest.current.mode === "list" ? "[data-drag-scroller]" : "[data-board]",
    );
  }

  function measure(d: Drag, root: HTMLElement): void {
    const rect = d.unit.getBoundingClientRect();
    d.origin = rect;
    d.grabX = d.x - rect.left;
    d.grabY = d.y - rect.top;
    const scroller = scrollerOf(root);
    if (!scroller) return;
    if (latest.current.mode === "list") {
      const units = readUnits(scroller, d.taskId);
      d.height = rect.height;
      d.groups = [{ section: null, list: scroller, units, start: 0, centre: 0, gap: 0 }];
      d.originGroup = 0;
      d.originIndex = units.filter((u) => u.top < contentTop(d.unit, scroller)).length;
    } else {
      const boardRect = scroller.getBoundingClientRect();
      d.groups = [...scroller.querySelectorAll<HTMLElement>("[data-column-list]")].map((list) => {
        const listRect = list.getBoundingClientRect();
        const style = getComputedStyle(list);
        return {
          section: list.dataset["columnList"] as SectionKey,
          list,
          units: readUnits(list, d.taskId),
          start: parseFloat(style.paddingTop) || 0,
          centre: listRect.left + listRect.width / 2 - boardRect.left + scroller.scrollLeft,
          gap: parseFloat(style.rowGap) || 0,
        };
      });
      d.originGroup = d.groups.findIndex((g) => g.list.contains(d.unit));
      const group = d.groups[d.originGroup];
      d.height = rect.height + (group?.gap ?? 0);
      d.originIndex = group
        ? group.units.filter((u) => u.top < contentTop(d.unit, group.list)).length
        : 0;
    }
  }

  /** Where a unit sits with the dragged one taken out, in its list's content coordinates. */
  function collapsedTop(d: Drag, group: number, index: number, unit: Unit): number {
    return group === d.originGroup && index >= d.originIndex ? unit.top - d.height : unit.top;
  }

  /** A content coordinate of a group's list as a viewport coordinate now. */
  function onScreen(group: Group, y: number): number {
    return y - group.list.scrollTop + group.list.getBoundingClientRect().top;
  }

  function centres(d: Drag, g: number, keep: (unit: Unit) => boolean): number[] {
    const group = d.groups[g] as Group;
    return group.units.flatMap((u, i) =>
      keep(u) ? [onScreen(group, collapsedTop(d, g, i, u) + (u.bottom - u.top) / 2)] : [],
    );
  }

  function findTarget(d: Drag, root: HTMLElement): DropTarget | null {
    const lifted = d.y - d.grabY + d.origin.height / 2;
    if (latest.current.mode === "list") {
      if (!d.groups[0]) return null;
      const sections = SECTIONS.map(({ key }) => ({
        key,
        headerCentre:
          centres(d, 0, (u) => u.kind === "header" && u.section === key)[0] ??
          Number.POSITIVE_INFINITY,
        rowCentres: centres(d, 0, (u) => u.kind === "row" && u.section === key),
      }));
      return listTarget(sections, lifted);
    }
    const board = scrollerOf(root);
    if (!board) return null;
    const pointerX = d.x - board.getBoundingClientRect().left + board.scrollLeft;
    const columns = d.groups.map((group, g) => ({
      key: group.section as SectionKey,
      centre: group.centre,
      cardCentres: centres(d, g, (u) => u.kind === "row"),
    }));
    return boardTarget(columns, pointerX, lifted);
  }

  /** The group and unit index before which the gap opens. */
  function insertion(d: Drag, target: DropTarget): { group: number; index: number } {
    const group =
      latest.current.mode === "list" ? 0 : d.groups.findIndex((g) => g.section === target.section);
    const units = d.groups[group]?.units ?? [];
    const rows = units.flatMap((u, i) =>
      u.kind === "row" && u.section === target.section ? [i] : [],
    );
    if (target.index < rows.length) return { group, index: rows[target.index] as number };
    if (rows.length > 0) return { group, index: (rows[rows.length - 1] as number) + 1 };
    const header = units.findIndex((u) => u.kind === "header" && u.section === target.section);
    return { group, index: header + 1 };
  }

  function applyOffsets(d: Drag): void {
    const at = d.target ? insertion(d, d.target) : null;
    d.groups.forEach((group, g) => {
      group.units.forEach((unit, i) => {
        let shift = 0;
        if (g === d.originGroup && i >= d.originIndex) shift -= d.height;
        if (at && g === at.group && i >= at.index) shift += d.height;
        unit.el.style.transform = shift ? `translateY(${shift}px)` : "";
      });
    });
  }

  /** The viewport rectangle of the gap the dragged task would drop into. */
  function slotRect(d: Drag): { left: number; top: number } {
    if (!d.target) return { left: d.origin.left, top: d.origin.top };
    const at = insertion(d, d.target);
    const group = d.groups[at.group];
    if (!group) return { left: d.origin.left, top: d.origin.top };
    const next = group.units[at.index];
    const before = group.units[at.index - 1];
    let top = group.start;
    if (next) top = collapsedTop(d, at.group, at.index, next);
    else if (before) {
      top =
        collapsedTop(d, at.group, at.index - 1, before) + before.bottom - before.top + group.gap;
    }
    const left =
      latest.current.mode === "list"
        ? d.origin.left
        : group.list.getBoundingClientRect().left +
          (parseFloat(getComputedStyle(group.list).paddingLeft) || 0);
    return { left, top: onScreen(group, top) };
  }

  function placeFloat(d: Drag, left: number, top: number, ms: number): void {
    if (!d.float) return;
    d.float.style.transition = ms > 0 ? `transform ${ms}ms var(--ease-out)` : "";
    const scale = latest.current.mode === "list" ? 1.01 : 1.03;
    d.float.style.transform = `translate(${left}px, ${top}px) scale(${ms > 0 ? 1 : scale})`;
  }

  function lift(d: Drag, root: HTMLElement): void {
    d.started = true;
    d.reducedMotion = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    measure(d, root);
    window.getSelection()?.removeAllRanges();
    const float = document.createElement("div");
    float.className = `tasks-drag-float tasks-drag-float--${latest.current.mode}`;
    float.setAttribute("aria-hidden", "true");
    float.style.width = `${d.origin.width}px`;
    // The copy is a picture: nothing should find it as a task.
    const copy = d.unit.cloneNode(true) as HTMLElement;
    for (const name of ["data-unit", "data-section", "data-task"]) copy.removeAttribute(name);
    float.appendChild(copy);
    root.appendChild(float);
    d.float = float;
    root.classList.add("is-dragging");
    d.unit.classList.add("is-lifted");
    d.target = findTarget(d, root);
    placeFloat(d, floatLeft(d), d.y - d.grabY, 0);
    applyOffsets(d);
    d.lastFrame = performance.now();
    d.frame = requestAnimationFrame(scrollFrame);
  }

  /** Where the copy is drawn: the List's copy keeps to its column, the Board's goes anywhere. */
  function floatLeft(d: Drag): number {
    return latest.current.mode === "list" ? d.origin.left : d.x - d.grabX;
  }

  function follow(d: Drag, root: HTMLElement): void {
    placeFloat(d, floatLeft(d), d.y - d.grabY, 0);
    const target = findTarget(d, root);
    if (target?.section !== d.target?.section || target?.index !== d.target?.index) {
      d.target = target;
      applyOffsets(d);
    }
  }

  function scrollFrame(time: number): void {
    const d = drag.current;
    const root = latest.current.root.current;
    if (!d || !d.started || d.cancelled || !root) return;
    const frameMs = time - d.lastFrame;
    d.lastFrame = time;
    const scroller = scrollerOf(root);
    const axes: [HTMLElement, "x" | "y"][] = [];
    if (scroller) axes.push([scroller, latest.current.mode === "list" ? "y" : "x"]);
    if (latest.current.mode === "board") for (const g of d.groups) axes.push([g.list, "y"]);
    let moved = false;
    for (const [el, axis] of axes) {
      const r = el.getBoundingClientRect();
      const box =
        axis === "y"
          ? { start: r.top, end: r.bottom, crossStart: r.left, crossEnd: r.right }
          : { start: r.left, end: r.right, crossStart: r.top, crossEnd: r.bottom };
      const step = edgeScrollStep(
        axis === "y" ? d.y : d.x,
        axis === "y" ? d.x : d.y,
        box,
        frameMs,
        d.carry.get(el)?.carry ?? 0,
      );
      d.carry.set(el, step);
      if (step.delta !== 0) {
        if (axis === "y") el.scrollTop += step.delta;
        else el.scrollLeft += step.delta;
        moved = true;
      }
    }
    if (moved) follow(d, root);
    d.frame = requestAnimationFrame(scrollFrame);
  }

  /** Ends the drag; `abandon` skips every animation (unmounting). */
  function stop(abandon = false): void {
    const d = drag.current;
    drag.current = null;
    unfollow();
    unfollow = () => {};
    if (!d?.started) return;
    cancelAnimationFrame(d.frame);
    if (abandon) clearDrag(d);
  }

  function clearDrag(d: Drag): void {
    d.float?.remove();
    d.unit.classList.remove("is-lifted");
    const root = latest.current.root.current;
    root?.classList.remove("is-dragging");
    const units = d.groups.flatMap((group) => group.units);
    for (const unit of units) {
      unit.el.style.transition = "none";
      unit.el.style.transform = "";
    }
    void root?.offsetHeight;
    for (const unit of units) unit.el.style.transition = "";
  }

  /** Moves every row from where it was drawn to where it now is, smoothly. */
  function settle(before: Map<string, DOMRect>, root: HTMLElement, reducedMotion: boolean): void {
    if (reducedMotion) return;
    for (const el of root.querySelectorAll<HTMLElement>("[data-unit='row']")) {
      const was = before.get(el.dataset["task"] ?? "");
      if (!was) continue;
      const now = el.getBoundingClientRect();
      const dx = was.left - now.left;
      const dy = was.top - now.top;
      if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) continue;
      el.style.transition = "none";
      el.style.transform = `translate(${dx}px, ${dy}px)`;
    }
    void root.offsetHeight;
    for (const el of root.querySelectorAll<HTMLElement>("[data-unit='row']")) {
      if (!el.style.transform) continue;
      el.style.transition = `transform ${SETTLE_MS}ms ease`;
      el.style.transform = "";
    }
    setTimeout(() => {
      for (const el of root.querySelectorAll<HTMLElement>("[data-unit]")) el.style.transition = "";
    }, SETTLE_MS + 20);
  }

  function drop(d: Drag, root: HTMLElement): void {
    const slot = slotRect(d);
    const glide = d.reducedMotion ? 0 : GLIDE_MS;
    placeFloat(d, slot.left, slot.top, glide);
    afterGlide(glide, () => {
      const before = new Map<string, DOMRect>();
      for (const el of root.querySelectorAll<HTMLElement>("[data-unit='row']")) {
        before.set(el.dataset["task"] ?? "", el.getBoundingClientRect());
      }
      before.set(d.taskId, new DOMRect(slot.left, slot.top, d.origin.width, d.origin.height));
      clearDrag(d);
      const section = d.target?.section;
      if (section && section !== latest.current.sectionOf(d.taskId)) {
        flushSync(() => latest.current.onMove(d.taskId, section));
      }
      settle(before, root, d.reducedMotion);
    });
  }

  function cancel(d: Drag): void {
    d.cancelled = true;
    cancelAnimationFrame(d.frame);
    const glide = d.reducedMotion ? 0 : GLIDE_MS;
    d.target = null;
    // Back to where the row is now: its list may have scrolled since the lift.
    const home = d.unit.getBoundingClientRect();
    placeFloat(d, home.left, home.top, glide);
    for (const g of d.groups) for (const unit of g.units) unit.el.style.transform = "";
    afterGlide(glide, () => clearDrag(d));
  }

  function onMove(event: PointerEvent): void {
    const d = drag.current;
    const root = latest.current.root.current;
    if (!d || event.pointerId !== d.pointerId || !root || d.cancelled) return;
    d.x = event.clientX;
    d.y = event.clientY;
    if (!d.started) {
      if (Math.hypot(d.x - d.startX, d.y - d.startY) < START_DISTANCE) return;
      lift(d, root);
      return;
    }
    event.preventDefault();
    follow(d, root);
  }

  function onUp(event: PointerEvent): void {
    const d = drag.current;
    const root = latest.current.root.current;
    if (!d || event.pointerId !== d.pointerId) return;
    stop();
    if (!d.started || !root) return;
    swallowNextClick();
    if (!d.cancelled) drop(d, root);
  }

  function onCancel(event: PointerEvent): void {
    const d = drag.current;
    if (!d || event.pointerId !== d.pointerId) return;
    stop();
    if (d.started && !d.cancelled) cancel(d);
  }

  function onKey(event: KeyboardEvent): void {
    const d = drag.current;
    if (!d?.started || d.cancelled) return;
    event.preventDefault();
    event.stopPropagation();
    // The pointer is still down: its release only ends the drag.
    cancel(d);
  }

  function onPointerDown(event: ReactPointerEvent, taskId: string): void {
    if (event.button !== 0 || drag.current) return;
    const target = event.target as HTMLElement;
    if (target.closest(NOT_A_HANDLE)) return;
    const unit = (event.currentTarget as HTMLElement).closest<HTMLElement>("[data-unit='row']");
    if (!unit) return;
    drag.current = {
      taskId,
      unit,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      x: event.clientX,
      y: event.clientY,
      started: false,
      cancelled: false,
      grabX: 0,
      grabY: 0,
      origin: new DOMRect(),
      height: 0,
      groups: [],
      originGroup: 0,
      originIndex: 0,
      float: null,
      target: null,
      frame: 0,
      lastFrame: 0,
      carry: new Map(),
      reducedMotion: false,
    };
    unfollow = followPointer({ move: onMove, up: onUp, cancel: onCancel, escape: onKey });
  }

  return { onPointerDown, dispose: () => stop(true) };
}
