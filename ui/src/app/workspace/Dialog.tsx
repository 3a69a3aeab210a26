// A modal dialog over a scrim: Escape or a press on the scrim closes it.

import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface DialogProps {
  title: ReactNode;
  children: ReactNode;
  onClose(): void;
  className?: string;
  /** The dialog asks something and waits for an answer. */
  alert?: boolean;
}

export function Dialog({ title, children, onClose, className, alert = false }: DialogProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = box.current?.querySelector<HTMLElement>("[autofocus], input, button");
    (first ?? box.current)?.focus();
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      close.current();
    };
    const el = box.current;
    el?.addEventListener("keydown", key);
    return () => {
      el?.removeEventListener("keydown", key);
      before?.focus?.();
    };
  }, []);

  return createPortal(
    <div
      className="dialog-scrim"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        className={className ? `dialog ${className}` : "dialog"}
        role={alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <h2 id={titleId} className="dialog__title">
          {title}
        </h2>
        {children}
      </div>
    </div>,
    document.body,
  );
}

export interface ConfirmDialogProps {
  title: string;
  detail?: string | undefined;
  /** The button that goes ahead. */
  confirm: string;
  onConfirm(): void;
  onCancel(): void;
  /** Going ahead waits for something, such as a typed confirmation. */
  disabled?: boolean;
  children?: ReactNode;
}

/** Asks before something that cannot be taken back. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  return (
    <Dialog title={props.title} onClose={props.onCancel} alert className="dialog--confirm">
      {props.detail && <p className="dialog__detail">{props.detail}</p>}
      {props.children}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={props.onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="button button--danger"
          disabled={props.disabled ?? false}
          onClick={props.onConfirm}
        >
          {props.confirm}
        </button>
      </div>
    </Dialog>
  );
}
