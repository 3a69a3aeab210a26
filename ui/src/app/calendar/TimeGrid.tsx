// The week and day views: an all-day row of chips over a time grid whose timed items share
// lanes where they overlap.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { longDate, shortMonth } from "./calendar-dates.ts";
import type { CalendarItem, ItemsByDay } from "./calendar-items.ts";
import { hourLabel, minutesOf, timeLabel } from "./labels.ts";
import { laneBox, layLanes } from "./lanes.ts";
import { DRAFT_PREFIX } from "./new-item.ts";
import { allDayChips } from "./item-text.ts";
import type { ViewActions } from "./view-actions.ts";

const ABOVE_MIDNIGHT = 8;
const BELOW_LAST_HOUR = 16;
const LAST_SLOT = 46;
const WEEK_ALL_DAY_LIMIT = 3;
const WEEKDAY = new Intl.DateTimeFormat("en-US", { weekday: "short" });

function minutesNow(): number {
  const now = new Date();
  return now.getHours() * 60 + now.getMinutes();
}

/** Minutes since midnight, moving every minute. */
function useMinutesNow(): number {
  const [minutes, setMinutes] = useState(minutesNow);
  useEffect(() => {
    const timer = setInterval(() => setMinutes(minutesNow()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return minutes;
}

export function TimeGrid({
  days,
  view,
  selected,
  today,
  items,
  actions,
}: {
  days: readonly string[];
  view: "week" | "day";
  selected: string;
  today: string;
  items: ItemsByDay;
  actions: ViewActions;
}) {
  const hourHeight = view === "week" ? 40 : 48;
  const scroller = useRef<HTMLDivElement>(null);
  const now = useMinutesNow();
  const showsToday = days.includes(today);

  // On opening (and on each new range), scroll to 90 minutes before now on today, else to 8:00.
  const first = days[0];
  useLayoutEffect(() => {
    const minutes = showsToday ? Math.max(0, minutesNow() - 90) : 8 * 60;
    if (scroller.current) scroller.current.scrollTop = (minutes / 60) * hourHeight;
  }, [first, showsToday, hourHeight]);

  const slotAt = (event: React.MouseEvent<HTMLElement>) => {
    // A day's column starts at midnight; the space above it is the grid's.
    const y = event.clientY - event.currentTarget.getBoundingClientRect().top;
    return Math.min(LAST_SLOT, Math.max(0, Math.floor(y / (hourHeight / 2))));
  };
  const onEmpty = (day: string) => (event: React.MouseEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    actions.openMenu(day, slotAt(event), event);
  };

  return (
    <div className={`cal-grid cal-grid--${view}`}>
      <div className="cal-grid__head">
        <span className="cal-grid__corner" />
        {days.map((day) => (
          <button
            key={day}
            type="button"
            className={[
              "cal-grid__day",
              day === today ? "is-today" : "",
              day === selected ? "is-selected" : "",
            ].join(" ")}
            aria-label={longDate(day, today)}
            onClick={() => (view === "week" ? actions.openDay(day) : actions.select(day))}
          >
            <span>{WEEKDAY.format(new Date(`${day}T12:00:00`))}</span>
            <strong>{Number(day.slice(8))}</strong>
            {view === "day" && <span>{shortMonth(day)}</span>}
          </button>
        ))}
      </div>
      <div className="cal-grid__all-day">
        <span className="cal-grid__corner">All day</span>
        {days.map((day) => (
          <AllDayCell
            key={day}
            day={day}
            items={(items.get(day) ?? []).filter((item) => item.allDay)}
            limit={view === "week" ? WEEK_ALL_DAY_LIMIT : Infinity}
            actions={actions}
          />
        ))}
      </div>
      <div ref={scroller} className="cal-grid__scroll">
        <div
          className="cal-grid__body"
          style={{ height: ABOVE_MIDNIGHT + 24 * hourHeight + BELOW_LAST_HOUR }}
        >
          <div className="cal-grid__hours" aria-hidden="true">
            {Array.from({ length: 24 }, (_, hour) => (
              <span key={hour} style={{ top: ABOVE_MIDNIGHT + hour * hourHeight }}>
                {hour === 0 ? "" : hourLabel(hour)}
              </span>
            ))}
          </div>
          {days.map((day) => (
            <div
              key={day}
              className="cal-grid__column"
              data-day={day}
              style={{ backgroundSize: `100% ${hourHeight}px` }}
              onDoubleClick={onEmpty(day)}
              onContextMenu={onEmpty(day)}
            >
              {layLanes(
                (items.get(day) ?? []).flatMap((item) => {
                  const start = minutesOf(item.start);
                  return item.allDay || start === null
                    ? []
                    : [{ item, start, end: minutesOf(item.end) }];
                }),
              ).map((placed) => (
                <TimedItem
                  key={placed.item.item.id}
                  item={placed.item.item}
                  box={laneBox(placed, hourHeight)}
                  showTime={view === "day"}
                  actions={actions}
                />
              ))}
              {day === today && (
                <div
                  className="cal-grid__now"
                  style={{ top: (now / 60) * hourHeight }}
                  aria-hidden="true"
                />
              )}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

function TimedItem({
  item,
  box,
  showTime,
  actions,
}: {
  item: CalendarItem;
  box: ReturnType<typeof laneBox>;
  /** Week columns are too narrow for it; the block's place tells the time there. */
  showTime: boolean;
  actions: ViewActions;
}) {
  return (
    <button
      type="button"
      className={item.id.startsWith(DRAFT_PREFIX) ? "cal-event is-draft" : "cal-event"}
      style={{ ...box, "--item-color": item.color } as React.CSSProperties}
      title={item.start ? `${item.title || "(No title)"}, ${timeLabel(item.start)}` : undefined}
      onClick={() => actions.openItem(item)}
    >
      <span className="cal-event__title">{item.title || "(No title)"}</span>
      {showTime && item.start && <span className="cal-event__time">{timeLabel(item.start)}</span>}
    </button>
  );
}

function AllDayCell({
  day,
  items,
  limit,
  actions,
}: {
  day: string;
  items: readonly CalendarItem[];
  limit: number;
  actions: ViewActions;
}) {
  const { shown, hidden } = allDayChips(items, limit);
  return (
    <div className="cal-grid__chips" data-day={day}>
      {shown.map((item) => (
        <button
          key={item.id}
          type="button"
          className={item.kind === "task" ? "cal-chip is-task" : "cal-chip"}
          style={{ "--item-color": item.color } as React.CSSProperties}
          onClick={() => actions.openItem(item)}
        >
          {item.title || "(No title)"}
        </button>
      ))}
      {hidden > 0 && (
        <button
          type="button"
          className="cal-chip cal-chip--more"
          onClick={() => actions.openDay(day)}
        >
          +{hidden} more
        </button>
      )}
    </div>
  );
}
