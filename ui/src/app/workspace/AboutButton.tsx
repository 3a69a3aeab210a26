// A small warning-sign button that opens a few sentences about what stands beside it; Escape
// or a press outside closes them.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { Warning } from "../icons/icons.tsx";
import { Popover } from "./Popover.tsx";

export interface AboutButtonProps {
  /** The button's accessible name, such as "About Tab Jumps". */
  label: string;
  className: string;
  popoverClassName: string;
  children: ReactNode;
}

export function AboutButton({ label, className, popoverClassName, children }: AboutButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const key = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [open]);
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`icon-button ${className}`}
        aria-label={label}
        title={label}
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <Warning size={14} />
      </button>
      {open && (
        <Popover
          anchor={button.current}
          className={popoverClassName}
          onOutside={() => setOpen(false)}
        >
          {children}
        </Popover>
      )}
    </>
  );
}
