// What every modal window shares: a scrim over the workspace, Escape and a press on the scrim
// to close, Tab kept inside, and focus given back to where it was when it goes.

import {
  useEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), ' +
  'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), ' +
  '[contenteditable="true"]';

/** What Tab can reach inside `box`, in order; hidden elements are not reachable. */
function tabStops(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.getClientRects().length > 0,
  );
}

// Where each open modal gives focus back, by its box.
const returnsTo = new WeakMap<Element, HTMLElement | null>();

/**
 * Focus back to `before`. When that went with a modal this one replaced (Settings opening the
 * guide), it goes on to where that modal would have given it back.
 */
function giveFocusBack(before: HTMLElement | null): void {
  let target = before;
  while (target && !target.isConnected) {
    const box = target.closest('[aria-modal="true"]');
    target = box ? (returnsTo.get(box) ?? null) : null;
  }
  target?.focus();
}

export interface ModalProps extends HTMLAttributes<HTMLDivElement> {
  onClose(): void;
  scrimClassName?: string;
  /** The modal asks something and waits for an answer. */
  alert?: boolean;
  children: ReactNode;
}

export function Modal({
  onClose,
  scrimClassName,
  alert = false,
  children,
  onKeyDown,
  ...box
}: ModalProps) {
  const ref = useRef<HTMLDivElement>(null);
  // Taken while rendering: by the time effects run, an autoFocus inside has moved focus.
  const [before] = useState(() => document.activeElement as HTMLElement | null);

  useEffect(() => {
    const el = ref.current;
    if (el) returnsTo.set(el, before);
    // Content that focused something of its own on mount keeps it.
    if (el && !el.contains(document.activeElement)) (tabStops(el)[0] ?? el).focus();
    return () => giveFocusBack(before);
  }, [before]);

  const key = (event: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented) return;
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    } else if (event.key === "Tab" && ref.current) {
      const stops = tabStops(ref.current);
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (!first || !last) {
        event.preventDefault();
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      if (event.shiftKey && at <= 0) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (at === -1 || at === stops.length - 1)) {
        event.preventDefault();
        first.focus();
      }
    }
  };

  return createPortal(
    <div
      className={scrimClassName ? `dialog-scrim ${scrimClassName}` : "dialog-scrim"}
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={ref}
        role={alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        tabIndex={-1}
        onKeyDown={key}
        {...box}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
