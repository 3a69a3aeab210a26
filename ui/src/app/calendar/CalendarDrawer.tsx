// The calendar: a corner button that slides a drawer in from the right edge, with month, week
// and day views of the account's events and the due dates of open tasks.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useMatch, useNavigate } from "react-router";
import type { CalendarSource } from "../../data/calendar/calendar-source.ts";
import type { CalendarSettings } from "../../data/session/calendar-settings.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import { CalendarIcon, ChevronLeft, ChevronRight, Layers, Plus } from "../icons/icons.tsx";
import { addTask, markTaskDone } from "../tasks/task-operations.ts";
import { today as sharedToday } from "../tasks/due-date.ts";
import { headerLabel, visibleDays, type CalendarView } from "./calendar-dates.ts";
import { CalendarController } from "./calendar-controller.ts";
import { groupByDay, shownItems, type CalendarItem } from "./calendar-items.ts";
import { useCalendarFiles } from "./CalendarFiles.tsx";
import { CalendarsPopup } from "./CalendarsPopup.tsx";
import { clampWidth, COMPACT_BELOW, keepWidth, storedWidth } from "./drawer-width.ts";
import { ItemDetails, type DetailActions } from "./ItemDetails.tsx";
import { ItemEditor } from "./ItemEditor.tsx";
import { MonthView } from "./MonthView.tsx";
import {
  DRAFT_PREFIX,
  editDraft,
  eventInput,
  newDraft,
  taskFields,
  withDraft,
  type Draft,
} from "./new-item.ts";
import type { Anchor } from "./placement.ts";
import { SmallMenu } from "./SmallMenu.tsx";
import { TimeGrid } from "./TimeGrid.tsx";
import { useValue } from "./use-value.ts";
import type { ViewActions } from "./view-actions.ts";
import { ReminderToasts } from "../reminders/ReminderToasts.tsx";
import { useReminders } from "../reminders/use-reminders.ts";
import "./calendar.css";

export const OPEN_CALENDAR_EVENT = "trovek:open-calendar";

type Popup =
  | { kind: "editor"; draft: Draft; anchor: Anchor | null }
  | { kind: "details"; item: CalendarItem }
  | { kind: "menu"; at: { x: number; y: number }; day: string; slot: number | null }
  | { kind: "layers"; anchor: Anchor | null }
  | null;

const VIEWS: readonly { view: CalendarView; label: string }[] = [
  { view: "month", label: "Month" },
  { view: "week", label: "Week" },
  { view: "day", label: "Day" },
];

export interface CalendarProps {
  source: CalendarSource;
  spaces: SpaceSource;
  settings: CalendarSettings;
}

export function CalendarCorner({ source, spaces, settings }: CalendarProps) {
  const [controller] = useState(
    () => new CalendarController({ source, spaces, today: sharedToday() }),
  );
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const reminders = useReminders({
    source,
    spaces,
    settings,
    open: (item) => {
      setOpen(true);
      controller.reveal(item);
    },
  });
  useEffect(() => controller.start(), [controller]);
  useEffect(() => {
    void settings.load();
    const show = () => setOpen(true);
    window.addEventListener(OPEN_CALENDAR_EVENT, show);
    return () => window.removeEventListener(OPEN_CALENDAR_EVENT, show);
  }, [settings]);
  // Toasts step aside for the open drawer when the window has room beside it.
  const drawerWidth = storedWidth(localStorage);
  const shift = open && window.innerWidth - drawerWidth >= 340 ? drawerWidth : 0;

  return (
    <>
      <button
        type="button"
        className={open ? "cal-corner is-open" : "cal-corner"}
        aria-label="Toggle calendar"
        title="Calendar"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <CalendarIcon />
      </button>
      {open && (
        <CalendarDrawer
          controller={controller}
          source={source}
          spaces={spaces}
          settings={settings}
        />
      )}
      <ReminderToasts
        controller={reminders}
        shiftBy={shift}
        onOpenSpace={(spaceId) => void navigate(`/space/${spaceId}`)}
      />
    </>
  );
}

function anchorIn(drawer: HTMLElement, el: HTMLElement): Anchor {
  const box = drawer.getBoundingClientRect();
  const at = el.getBoundingClientRect();
  return { left: at.left - box.left, top: at.top - box.top, width: at.width, height: at.height };
}

function CalendarDrawer({
  controller,
  source,
  spaces,
  settings: settingsSource,
}: CalendarProps & { controller: CalendarController }) {
  const place = useValue(controller.place);
  const loaded = useValue(controller.items);
  const settings = useValue(settingsSource);
  const today = useValue(sharedToday());
  const [width, setWidth] = useState(() => storedWidth(localStorage));
  const [height, setHeight] = useState(() => window.innerHeight);
  const [popup, setPopup] = useState<Popup>(null);
  const [spaceList, setSpaceList] = useState<readonly SpaceRecord[]>([]);
  const ref = useRef<HTMLElement>(null);
  const routeSpace = useMatch("/space/:id")?.params.id ?? null;
  const navigate = useNavigate();
  const compact = width < COMPACT_BELOW;
  const drawer = { width, height };
  const files = useCalendarFiles(source, controller.timeZone);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The keys that move between days work at once.
    el.focus();
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const close = useCallback(() => setPopup(null), []);
  const revealed = useValue(controller.revealed);
  useEffect(() => {
    if (!revealed) return;
    setPopup({ kind: "details", item: revealed });
    controller.revealed.set(null);
  }, [revealed, controller]);
  const draft = popup?.kind === "editor" ? popup.draft : null;
  const byDay = useMemo(
    () => groupByDay(withDraft(shownItems(loaded.events, loaded.tasks, settings), draft)),
    [loaded, settings, draft],
  );
  const layersHidden =
    settings.calendar_show_events === "0" || settings.calendar_show_tasks === "0";

  const openEditor = useCallback(
    async (
      fields: { day: string; slot: number | null; kind: Draft["kind"] },
      anchor: Anchor | null,
    ) => {
      setSpaceList(await spaces.spaces().catch(() => []));
      setPopup({
        kind: "editor",
        anchor,
        draft: newDraft({
          date: fields.day,
          now: new Date(),
          slot: fields.slot,
          kind: fields.kind,
          eventAlert: settingsSource.get().calendar_event_alert,
          spaceId: routeSpace,
        }),
      });
    },
    [spaces, routeSpace, settingsSource],
  );

  const actions: ViewActions = {
    select: (day) => controller.select(day),
    openDay: (day) => controller.openDay(day),
    openMenu: (day, slot, at) => {
      const box = ref.current?.getBoundingClientRect();
      if (!box) return;
      controller.select(day);
      setPopup({
        kind: "menu",
        day,
        slot,
        at: { x: at.clientX - box.left, y: at.clientY - box.top },
      });
    },
    openItem: (item) => {
      if (!item.id.startsWith(DRAFT_PREFIX)) setPopup({ kind: "details", item });
    },
  };

  const details: DetailActions = {
    markDone: async (item) => {
      await markTaskDone(spaces, item.spaceId, item.taskId);
    },
    openSpace: (item) => {
      setPopup(null);
      void navigate(`/space/${item.spaceId}`);
    },
    edit: (item) => setPopup({ kind: "editor", anchor: null, draft: editDraft(item.occurrence) }),
    remove: (item) => source.remove(item.eventId),
    exportEvent: (item) => files.exportOne(item.eventId),
  };

  const save = async (saving: Draft) => {
    if (saving.kind === "task") {
      await addTask(spaces, saving.spaceId as string, taskFields(saving));
    } else {
      const input = eventInput(saving, controller.timeZone);
      if (saving.eventId) await source.replace(saving.eventId, input);
      else await source.create(input);
    }
    setPopup(null);
    controller.select(saving.date);
  };

  const resize = (event: React.PointerEvent<HTMLDivElement>) => {
    const startX = event.clientX;
    const startWidth = width;
    const handle = event.currentTarget;
    handle.setPointerCapture(event.pointerId);
    let latest = startWidth;
    const move = (moved: PointerEvent) => {
      latest = clampWidth(startWidth + startX - moved.clientX);
      setWidth(latest);
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      keepWidth(localStorage, latest);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
  };

  const key = (event: React.KeyboardEvent) => {
    if (popup || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target as HTMLElement;
    if (target.closest("input, select, textarea, [role=spinbutton], [role=menu]")) return;
    if (controller.pressKey(event.key)) event.preventDefault();
  };

  const days = visibleDays(place.view, place.cursor);
  return (
    <aside
      ref={ref}
      className={compact ? "cal-drawer is-compact" : "cal-drawer"}
      style={{ width }}
      aria-label="Calendar"
      onKeyDown={key}
      tabIndex={-1}
      {...files.dropTarget}
    >
      <div className="cal-drawer__grip" onPointerDown={resize} aria-hidden="true" />
      <header className="cal-head">
        <button type="button" className="button button--small" onClick={() => controller.goToday()}>
          Today
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Previous"
          onClick={() => controller.step(-1)}
        >
          <ChevronLeft />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Next"
          onClick={() => controller.step(1)}
        >
          <ChevronRight />
        </button>
        <h2 className="cal-head__label" aria-live="polite">
          {headerLabel(place.view, place.cursor, today, compact)}
        </h2>
        <div className="segmented cal-head__views" role="group" aria-label="View">
          {VIEWS.map((entry) => (
            <button
              key={entry.view}
              type="button"
              aria-pressed={place.view === entry.view}
              onClick={() => controller.setView(entry.view)}
            >
              {entry.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="icon-button cal-head__layers"
          aria-label="Calendars"
          onClick={(event) =>
            setPopup({
              kind: "layers",
              anchor: ref.current && anchorIn(ref.current, event.currentTarget),
            })
          }
        >
          <Layers />
          {layersHidden && <span className="cal-head__dot" data-testid="layers-dot" />}
        </button>
        <button
          type="button"
          className={compact ? "icon-button" : "button button--primary button--small"}
          aria-label={compact ? "New" : undefined}
          onClick={(event) =>
            void openEditor(
              { day: place.selected, slot: null, kind: "event" },
              ref.current && anchorIn(ref.current, event.currentTarget),
            )
          }
        >
          {compact ? <Plus /> : "New"}
        </button>
      </header>
      <div className={loaded.range ? "cal-body" : "cal-body is-loading"} aria-busy={!loaded.range}>
        {place.view === "month" ? (
          <MonthView
            cursor={place.cursor}
            selected={place.selected}
            today={today}
            items={byDay}
            actions={actions}
          />
        ) : (
          <TimeGrid
            days={days}
            view={place.view}
            selected={place.selected}
            today={today}
            items={byDay}
            actions={actions}
          />
        )}
      </div>
      {popup?.kind === "menu" && (
        <SmallMenu
          at={popup.at}
          bounds={drawer}
          onClose={close}
          entries={(["event", "task"] as const).map((kind) => ({
            label: kind === "event" ? "New event" : "New task",
            run: () =>
              void openEditor(
                { day: popup.day, slot: popup.slot, kind },
                { left: popup.at.x, top: popup.at.y, width: 0, height: 0 },
              ),
          }))}
        />
      )}
      {popup?.kind === "editor" && (
        <ItemEditor
          draft={popup.draft}
          spaces={spaceList}
          anchor={popup.anchor}
          drawer={drawer}
          onChange={(next) => setPopup({ ...popup, draft: next })}
          onSave={save}
          onClose={close}
        />
      )}
      {popup?.kind === "layers" && (
        <CalendarsPopup
          settings={settingsSource}
          anchor={popup.anchor}
          drawer={drawer}
          files={files}
          onClose={close}
        />
      )}
      {popup?.kind === "details" && (
        <ItemDetails item={popup.item} today={today} actions={details} onClose={close} />
      )}
      {files.view}
    </aside>
  );
}
