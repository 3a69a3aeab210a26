// A surface shown under the control that opened it, above everything else, kept inside the
// window. Rendered at the end of the document so no scrolling container clips it.

import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

const GAP = 4;
const MARGIN = 8;

export interface PopoverProps {
  anchor: HTMLElement | null;
  children: ReactNode;
  className?: string;
  /** A press outside both the surface and its anchor; absent: such presses are ignored. */
  onOutside?: () => void;
}

export function Popover({ anchor, children, className, onOutside }: PopoverProps) {
  const surface = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    if (!anchor) return;
    const follow = () => {
      const box = surface.current;
      if (!box) return;
      const at = anchor.getBoundingClientRect();
      const { width, height } = box.getBoundingClientRect();
      let left = Math.min(at.left, window.innerWidth - width - MARGIN);
      let top = at.bottom + GAP;
      if (top + height > window.innerHeight - MARGIN && at.top - GAP - height >= MARGIN) {
        top = at.top - GAP - height;
      }
      left = Math.max(left, MARGIN);
      top = Math.max(top, MARGIN);
      setPlace((was) => (was?.left === left && was.top === top ? was : { left, top }));
    };
    follow();
    const observer = new ResizeObserver(follow);
    if (surface.current) observer.observe(surface.current);
    window.addEventListener("scroll", follow, true);
    window.addEventListener("resize", follow);
    return () => {
      observer.disconnect();
      window.removeEventListener("scroll", follow, true);
      window.removeEventListener("resize", follow);
    };
  }, [anchor]);

  useLayoutEffect(() => {
    if (!onOutside) return;
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (surface.current?.contains(target) || anchor?.contains(target)) return;
      onOutside();
    };
    document.addEventListener("pointerdown", press, true);
    return () => document.removeEventListener("pointerdown", press, true);
  }, [anchor, onOutside]);

  return createPortal(
    <div
      ref={surface}
      className={className ? `popover ${className}` : "popover"}
      style={place ? { left: place.left, top: place.top } : { visibility: "hidden" }}
    >
      {children}
    </div>,
    document.body,
  );
}
