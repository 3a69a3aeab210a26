// The month grid, as many item lines in each cell as fit, and the selected day's list under it.

import { useLayoutEffect, useRef, useState } from "react";
import { longDate, monthWeeks } from "./calendar-dates.ts";
import type { ItemsByDay } from "./calendar-items.ts";
import { cellLines, itemDetail, itemWhen } from "./item-text.ts";
import type { ViewActions } from "./view-actions.ts";

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
export function MonthView({
  cursor,
  selected,
  today,
  items,
  actions,
}: {
  cursor: string;
  selected: string;
  today: string;
  items: ItemsByDay;
  actions: ViewActions;
}) {
  const weeks = monthWeeks(cursor);
  const grid = useRef<HTMLDivElement>(null);
  const [cellHeight, setCellHeight] = useState(80);
  const month = cursor.slice(0, 7);

  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    const measure = () => setCellHeight(el.clientHeight / weeks.length);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [weeks.length]);

  const dayItems = items.get(selected) ?? [];
  return (
    <div className="cal-month">
      <div className="cal-month__weekdays" aria-hidden="true">
        {WEEKDAYS.map((name) => (
          <span key={name}>{name}</span>
        ))}
      </div>
      <div
        ref={grid}
        className="cal-month__grid"
        role="grid"
        style={{ gridTemplateRows: `repeat(${weeks.length}, 1fr)` }}
      >
        {weeks.flat().map((day) => {
          const list = items.get(day) ?? [];
          const { shown, hidden } = cellLines(cellHeight, list.length);
          const classes = ["cal-cell"];
          if (day.slice(0, 7) !== month) classes.push("is-outside");
          if (day === selected) classes.push("is-selected");
          if (day === today) classes.push("is-today");
          return (
            <div
              key={day}
              className={classes.join(" ")}
              role="gridcell"
              aria-selected={day === selected}
              aria-label={longDate(day, today)}
              data-day={day}
              onClick={() => actions.select(day)}
              onDoubleClick={(event) => actions.openMenu(day, null, event)}
              onContextMenu={(event) => {
                event.preventDefault();
                actions.openMenu(day, null, event);
              }}
            >
              <span className="cal-cell__number">{Number(day.slice(8))}</span>
              {list.slice(0, shown).map((item) => (
                <button
                  key={item.id}
                  type="button"
                  className={item.kind === "task" ? "cal-line is-task" : "cal-line"}
                  style={{ "--item-color": item.color } as React.CSSProperties}
                  onClick={(event) => {
                    event.stopPropagation();
                    actions.select(day);
                    actions.openItem(item);
                  }}
                >
                  {item.title || "(No title)"}
                </button>
              ))}
              {hidden > 0 && (
                <button
                  type="button"
                  className="cal-line cal-line--more"
                  onClick={(event) => {
                    event.stopPropagation();
                    actions.openDay(day);
                  }}
                >
                  +{hidden} more
                </button>
              )}
            </div>
          );
        })}
      </div>
      <section className="cal-day-list" aria-label="Selected day">
        <h3>{longDate(selected, today)}</h3>
        {dayItems.length === 0 ? (
          <p className="cal-day-list__empty">Nothing on this day</p>
        ) : (
          <ul>
            {dayItems.map((item) => (
              <li key={item.id}>
                <button
                  type="button"
                  className="cal-day-item"
                  onClick={() => actions.openItem(item)}
                >
                  <span className="cal-day-item__when">{itemWhen(item)}</span>
                  <span className="cal-dot" style={{ background: item.color }} />
                  <span className="cal-day-item__text">
                    <span className="cal-day-item__title">{item.title || "(No title)"}</span>
                    <span className="cal-day-item__detail">{itemDetail(item)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
