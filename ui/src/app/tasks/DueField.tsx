// The due date of a task: a button showing it, and a month calendar to pick or clear it.

import { useRef, useState } from "react";
import { ChevronLeft, ChevronRight } from "../icons/icons.tsx";
import { Popover } from "../workspace/Popover.tsx";
import { dateString, formatDue, isOverdue, parseDate } from "./due-date.ts";

const MONTH_TITLE = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });
const DAY_NAME = new Intl.DateTimeFormat("en-US", {
  weekday: "long",
  month: "long",
  day: "numeric",
});
const DAY_INITIALS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];

export function DueText({ due, today }: { due: string | null; today: string }) {
  if (!due) return <span className="tasks-due tasks-due--none">—</span>;
  return (
    <span className={isOverdue(due, today) ? "tasks-due is-overdue" : "tasks-due"}>
      {formatDue(due, today)}
    </span>
  );
}

function MonthCalendar({
  value,
  today,
  onPick,
}: {
  value: string | null;
  today: string;
  onPick(due: string | null): void;
}) {
  const start = parseDate(value ?? today) ?? new Date();
  const [month, setMonth] = useState(() => new Date(start.getFullYear(), start.getMonth(), 1));
  const first = month.getDay();
  const days = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();
  const cells: (Date | null)[] = [
    ...Array.from({ length: first }, () => null),
    ...Array.from(
      { length: days },
      (_, i) => new Date(month.getFullYear(), month.getMonth(), i + 1),
    ),
  ];
  const step = (by: number) => setMonth(new Date(month.getFullYear(), month.getMonth() + by, 1));

  return (
    <div className="tasks-calendar">
      <div className="tasks-calendar__head">
        <button
          type="button"
          className="icon-button"
          aria-label="Previous month"
          onClick={() => step(-1)}
        >
          <ChevronLeft />
        </button>
        <span className="tasks-calendar__title">{MONTH_TITLE.format(month)}</span>
        <button
          type="button"
          className="icon-button"
          aria-label="Next month"
          onClick={() => step(1)}
        >
          <ChevronRight />
        </button>
      </div>
      <div className="tasks-calendar__grid" role="grid">
        {DAY_INITIALS.map((initial) => (
          <span key={initial} className="tasks-calendar__initial" role="columnheader">
            {initial}
          </span>
        ))}
        {cells.map((day, i) => {
          if (!day) return <span key={`blank-${i}`} />;
          const text = dateString(day);
          const classes = ["tasks-calendar__day"];
          if (text === today) classes.push("is-today");
          if (text === value) classes.push("is-chosen");
          return (
            <button
              key={text}
              type="button"
              className={classes.join(" ")}
              aria-label={DAY_NAME.format(day)}
              aria-pressed={text === value}
              onClick={() => onPick(text)}
            >
              {day.getDate()}
            </button>
          );
        })}
      </div>
      {value && (
        <button type="button" className="tasks-calendar__clear" onClick={() => onPick(null)}>
          Clear
        </button>
      )}
    </div>
  );
}

export interface DueFieldProps {
  value: string | null;
  today: string;
  onChange(due: string | null): void;
  inForm?: boolean;
}

export function DueField({ value, today, onChange, inForm = false }: DueFieldProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const pick = (due: string | null) => {
    close();
    if (due !== value) onChange(due);
  };
  const overdue = isOverdue(value, today);

  return (
    <>
      <button
        ref={button}
        type="button"
        className={[
          "tasks-field",
          "tasks-due-field",
          inForm ? "tasks-field--form" : "",
          overdue ? "is-overdue" : "",
          value ? "" : "is-empty",
        ].join(" ")}
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={inForm ? undefined : value ? `Due ${formatDue(value, today)}` : "Due date"}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && open) {
            event.stopPropagation();
            close();
          }
        }}
      >
        {value ? (
          <span className="tasks-field__text">{formatDue(value, today)}</span>
        ) : (
          <span className="tasks-field__placeholder">{inForm ? "Due date" : "—"}</span>
        )}
      </button>
      {open && (
        // Clicks elsewhere leave it open; its own button closes it.
        <Popover anchor={button.current} className="tasks-calendar-popover">
          <div
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.stopPropagation();
                close();
              }
            }}
          >
            <MonthCalendar value={value} today={today} onPick={pick} />
          </div>
        </Popover>
      )}
    </>
  );
}
