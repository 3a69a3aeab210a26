// A time typed into three segments: hour, minutes, AM or PM.

import { useRef, useState } from "react";
import { entryOf, minutesOfEntry, pressKey, type Segment, type TimeEntry } from "./time-entry.ts";

const SEGMENTS = ["Hour", "Minutes", "AM or PM"] as const;

export function TimeField({
  label,
  minutes,
  onChange,
}: {
  label: string;
  minutes: number;
  onChange(minutes: number): void;
}) {
  const [entry, setEntry] = useState<TimeEntry>(() => entryOf(minutes));
  const segments = useRef<(HTMLSpanElement | null)[]>([]);
  // A change from outside (a new start moving the end) replaces what is shown.
  const shown =
    minutesOfEntry(entry) === minutes ? entry : { ...entryOf(minutes), segment: entry.segment };

  const key = (event: React.KeyboardEvent, segment: Segment) => {
    const next = pressKey({ ...shown, segment }, event.key, Date.now());
    if (!next) return;
    event.preventDefault();
    setEntry(next);
    if (next.segment !== segment) segments.current[next.segment]?.focus();
    const value = minutesOfEntry(next);
    if (value !== minutes) onChange(value);
  };

  const texts = [String(shown.hour), String(shown.minute).padStart(2, "0"), shown.pm ? "PM" : "AM"];
  return (
    <span className="cal-time" role="group" aria-label={label}>
      {SEGMENTS.map((name, i) => (
        <span key={name} className="cal-time__part">
          {i === 1 && <span aria-hidden="true">:</span>}
          <span
            ref={(el) => {
              segments.current[i] = el;
            }}
            className="cal-time__segment"
            role="spinbutton"
            tabIndex={0}
            aria-label={name}
            aria-valuetext={texts[i]}
            onKeyDown={(event) => key(event, i as Segment)}
            onFocus={() => setEntry((held) => ({ ...held, segment: i as Segment, pending: null }))}
          >
            {texts[i]}
          </span>
        </span>
      ))}
    </span>
  );
}
