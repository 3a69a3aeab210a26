// The priority of a task: its badge, and a menu of the four priorities driven by the keyboard
// as well as the pointer.

import { useId, useRef, useState, type KeyboardEvent } from "react";
import { Popover } from "../workspace/Popover.tsx";
import { PRIORITIES, priorityOf, type Priority } from "./task.ts";

export function PriorityBadge({ value }: { value: Priority }) {
  const entry = priorityOf(value);
  return <span className={`tasks-badge ${entry.className}`}>{entry.badge}</span>;
}

export interface PriorityFieldProps {
  value: Priority;
  onChange(value: Priority): void;
  /** In the add form: the button also names the priority. */
  inForm?: boolean;
}

export function PriorityField({ value, onChange, inForm = false }: PriorityFieldProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState<number | null>(null);
  const menuId = useId();
  const entry = priorityOf(value);

  const show = (at: number | null) => {
    setOpen(true);
    setHighlight(at);
  };
  const close = () => {
    setOpen(false);
    setHighlight(null);
  };
  const pick = (priority: Priority) => {
    close();
    if (priority !== value) onChange(priority);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const last = PRIORITIES.length - 1;
    if (!open) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        show(null);
      }
      return;
    }
    switch (event.key) {
      case "ArrowDown":
        setHighlight((at) => (at === null || at === last ? 0 : at + 1));
        break;
      case "ArrowUp":
        setHighlight((at) => (at === null || at === 0 ? last : at - 1));
        break;
      case "Home":
        setHighlight(0);
        break;
      case "End":
        setHighlight(last);
        break;
      case "Enter": {
        const chosen = highlight === null ? undefined : PRIORITIES[highlight];
        if (chosen) pick(chosen.value);
        else close();
        break;
      }
      case "Escape":
        event.stopPropagation();
        close();
        break;
      case "Tab":
        close();
        return;
      default:
        return;
    }
    event.preventDefault();
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={[
          "tasks-field",
          "tasks-priority",
          inForm ? "tasks-field--form" : "",
          value ? "" : "is-empty",
        ].join(" ")}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-activedescendant={open && highlight !== null ? `${menuId}-${highlight}` : undefined}
        aria-label={inForm ? undefined : `Priority: ${entry.label}`}
        onClick={() => (open ? close() : show(null))}
        onKeyDown={onKeyDown}
      >
        <PriorityBadge value={value} />
        {inForm && (
          <span className={value ? "tasks-field__text" : "tasks-field__placeholder"}>
            {value ? entry.label : "Priority"}
          </span>
        )}
      </button>
      {open && (
        <Popover anchor={button.current} className="tasks-menu" onOutside={close}>
          <ul id={menuId} role="listbox" aria-label="Priority">
            {PRIORITIES.map((option, at) => (
              <li
                key={option.value}
                id={`${menuId}-${at}`}
                role="option"
                aria-selected={option.value === value}
                className={
                  at === highlight ? "tasks-menu__item is-highlighted" : "tasks-menu__item"
                }
                onPointerEnter={() => setHighlight(at)}
                onPointerDown={(event) => event.preventDefault()}
                onClick={() => pick(option.value)}
              >
                <PriorityBadge value={option.value} />
                <span>{option.label}</span>
              </li>
            ))}
          </ul>
        </Popover>
      )}
    </>
  );
}
