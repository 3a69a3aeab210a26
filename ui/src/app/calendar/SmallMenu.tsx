// The small "New event" / "New task" menu opened at the pointer: kept 8 px inside the drawer,
// first entry focused, arrows cycle, and any outside press, scroll, blur or Escape closes it.

import { useEffect, useLayoutEffect, useRef, useState } from "react";

const INSET = 8;

export interface MenuEntry {
  label: string;
  run(): void;
}

export function SmallMenu({
  at,
  bounds,
  entries,
  onClose,
}: {
  /** The pointer, in the drawer's coordinates. */
  at: { x: number; y: number };
  bounds: { width: number; height: number };
  entries: readonly MenuEntry[];
  onClose(): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const { width, height } = box.getBoundingClientRect();
    // Flip to the pointer's other side when the menu would leave the drawer.
    const left = at.x + width > bounds.width - INSET ? at.x - width : at.x;
    const top = at.y + height > bounds.height - INSET ? at.y - height : at.y;
    setPlace({
      left: Math.max(INSET, Math.min(left, bounds.width - INSET - width)),
      top: Math.max(INSET, Math.min(top, bounds.height - INSET - height)),
    });
    box.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [at, bounds]);

  useEffect(() => {
    const press = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("scroll", onClose, true);
    window.addEventListener("blur", onClose);
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("scroll", onClose, true);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);

  const key = (event: React.KeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.key === "Escape") onClose();
    else if (event.key === "ArrowDown") items[(at + 1) % items.length]?.focus();
    else if (event.key === "ArrowUp") items[(at - 1 + items.length) % items.length]?.focus();
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div
      ref={ref}
      className="cal-menu"
      role="menu"
      onKeyDown={key}
      style={place ?? { left: at.x, top: at.y, opacity: 0 }}
    >
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          onClick={() => {
            onClose();
            entry.run();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}
