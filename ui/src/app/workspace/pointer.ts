import { useEffect, useRef, useState, type RefObject } from "react";

/** Drops the click that a pointer release is about to cause: the release ended a drag. */
export function swallowNextClick(): void {
  const swallow = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
  };
  window.addEventListener("click", swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
}

export interface PointerFollow {
  move(event: PointerEvent): void;
  up(event: PointerEvent): void;
  cancel(event: PointerEvent): void;
  /** Escape while following. */
  escape(event: KeyboardEvent): void;
}

/** Follows one press of the pointer across the whole window; the answer stops following. */
export function followPointer(follow: PointerFollow): () => void {
  const key = (event: KeyboardEvent) => {
    if (event.key === "Escape") follow.escape(event);
  };
  window.addEventListener("pointermove", follow.move);
  window.addEventListener("pointerup", follow.up);
  window.addEventListener("pointercancel", follow.cancel);
  window.addEventListener("keydown", key, true);
  return () => {
    window.removeEventListener("pointermove", follow.move);
    window.removeEventListener("pointerup", follow.up);
    window.removeEventListener("pointercancel", follow.cancel);
    window.removeEventListener("keydown", key, true);
  };
}

/**
 * A controller made once for a component, reading the newest options through a ref so its
 * window listeners stay the same functions; disposed with the component.
 */
export function usePointerController<Options, Controller extends { dispose(): void }>(
  options: Options,
  make: (latest: RefObject<Options>) => Controller,
): Controller {
  const latest = useRef(options);
  latest.current = options;
  const [controller] = useState(() => make(latest));
  useEffect(() => () => controller.dispose(), [controller]);
  return controller;
}
