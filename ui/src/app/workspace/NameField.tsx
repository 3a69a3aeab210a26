// A name being typed in place: Enter or leaving gives the trimmed name, Escape gives null (as
// does a blank one).

import { useRef, useState } from "react";

export function NameField({
  initial,
  label,
  onDone,
  className,
  maxLength,
}: {
  initial: string;
  label: string;
  onDone(name: string | null): void;
  className?: string;
  maxLength?: number;
}) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (name: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(name === null || name.trim() === "" ? null : name.trim());
  };
  return (
    <input
      className={className ? `text-input ${className}` : "text-input"}
      aria-label={label}
      autoFocus
      maxLength={maxLength}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => event.stopPropagation()}
      onBlur={() => finish(value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(value);
        else if (event.key === "Escape") {
          event.stopPropagation();
          finish(null);
        }
      }}
    />
  );
}
