// A titled modal dialog.

import { useId, type ReactNode } from "react";
import { Modal } from "./Modal.tsx";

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
  return (
    <Modal
      onClose={onClose}
      alert={alert}
      className={className ? `dialog ${className}` : "dialog"}
      aria-labelledby={titleId}
    >
      <h2 id={titleId} className="dialog__title">
        {title}
      </h2>
      {children}
    </Modal>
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
  /** A gentler way out than going ahead, offered beside it. */
  other?: { label: string; onChoose(): void } | undefined;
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
        {props.other && (
          <button type="button" className="button" onClick={props.other.onChoose}>
            {props.other.label}
          </button>
        )}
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
