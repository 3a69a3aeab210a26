// Reordering the sidebar's Space cards with the pointer: a press on a card head, then 4 px
// of vertical movement lifts the card; the others make room; the release places it.

import type { PointerEvent as ReactPointerEvent, RefObject } from "react";
import { followPointer, swallowNextClick, usePointerController } from "./pointer.ts";

const START_DISTANCE = 4;

interface Lift {
  id: string;
  pointerId: number;
  startY: number;
  lifted: boolean;
  cancelled: boolean;
  card: HTMLElement | null;
  others: { id: string; el: HTMLElement; mid: number }[];
  from: number;
  to: number;
  /** The lifted head's height with its border, plus the card's bottom margin. */
  step: number;
  headCentre: number;
}

export interface CardReorderOptions {
  list: RefObject<HTMLElement | null>;
  /** The ids in their new order; called only when it differs from the old one. */
  onReorder(ids: string[]): void;
}

export function useCardReorder(options: CardReorderOptions) {
  return usePointerController(options, reorderController);
}

function reorderController(latest: RefObject<CardReorderOptions>) {
  let lift: Lift | null = null;
  let unfollow = () => {};

  function cards(): HTMLElement[] {
    return [
      ...(latest.current.list.current?.querySelectorAll<HTMLElement>("[data-space-card]") ?? []),
    ];
  }

  function start(l: Lift): void {
    const all = cards();
    const card = all.find((el) => el.dataset["spaceCard"] === l.id);
    if (!card) return;
    l.lifted = true;
    l.card = card;
    l.from = all.indexOf(card);
    l.to = l.from;
    // Measured with the lifted card shown as its head alone.
    card.classList.add("is-lifted");
    latest.current.list.current?.classList.add("is-reordering");
    const rect = card.getBoundingClientRect();
    l.step = rect.height + (parseFloat(getComputedStyle(card).marginBottom) || 0);
    l.headCentre = rect.top + rect.height / 2;
    l.others = all
      .filter((el) => el !== card)
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { id: el.dataset["spaceCard"] as string, el, mid: r.top + r.height / 2 };
      });
  }

  function follow(l: Lift, y: number): void {
    const offset = y - l.startY;
    if (l.card) l.card.style.transform = `translateY(${offset}px) scale(1.03)`;
    const centre = l.headCentre + offset;
    l.to = l.others.filter((other) => other.mid < centre).length;
    l.others.forEach((other, i) => {
      let shift = 0;
      if (l.to > l.from && i >= l.from && i < l.to) shift = -l.step;
      if (l.to < l.from && i >= l.to && i < l.from) shift = l.step;
      other.el.style.transform = shift ? `translateY(${shift}px)` : "";
    });
  }

  function clear(l: Lift): void {
    l.card?.classList.remove("is-lifted");
    if (l.card) l.card.style.transform = "";
    for (const other of l.others) other.el.style.transform = "";
    latest.current.list.current?.classList.remove("is-reordering");
  }

  function finish(): void {
    unfollow();
    unfollow = () => {};
  }

  function onMove(event: PointerEvent): void {
    const l = lift;
    if (!l || event.pointerId !== l.pointerId || l.cancelled) return;
    if (!l.lifted) {
      if (Math.abs(event.clientY - l.startY) < START_DISTANCE) return;
      start(l);
    }
    event.preventDefault();
    follow(l, event.clientY);
  }

  function onUp(event: PointerEvent): void {
    const l = lift;
    if (!l || event.pointerId !== l.pointerId) return;
    lift = null;
    finish();
    if (!l.lifted) return;
    swallowNextClick();
    clear(l);
    if (l.cancelled || l.to === l.from) return;
    const ids = l.others.map((other) => other.id);
    ids.splice(l.to, 0, l.id);
    latest.current.onReorder(ids);
  }

  function onCancel(event: PointerEvent): void {
    const l = lift;
    if (!l || event.pointerId !== l.pointerId) return;
    lift = null;
    finish();
    clear(l);
  }

  function onKey(event: KeyboardEvent): void {
    const l = lift;
    if (!l?.lifted || l.cancelled) return;
    event.preventDefault();
    event.stopPropagation();
    l.cancelled = true;
    clear(l);
  }

  return {
    onPointerDown(event: ReactPointerEvent, id: string): void {
      if (event.button !== 0 || lift || (event.target as HTMLElement).closest("input")) return;
      lift = {
        id,
        pointerId: event.pointerId,
        startY: event.clientY,
        lifted: false,
        cancelled: false,
        card: null,
        others: [],
        from: 0,
        to: 0,
        step: 0,
        headCentre: 0,
      };
      unfollow = followPointer({ move: onMove, up: onUp, cancel: onCancel, escape: onKey });
    },
    dispose(): void {
      if (lift) clear(lift);
      lift = null;
      finish();
    },
  };
}
