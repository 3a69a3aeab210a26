// Which layers show, the alerts new events and due tasks start with, and calendar files.

import { useId } from "react";
import type { CalendarSettings } from "../../data/session/calendar-settings.ts";
import type { CalendarFiles } from "./CalendarFiles.tsx";
import { ALERT_MINUTES, alertLabel, TASK_ALERT_TIMES } from "./labels.ts";
import { PopupArrow, usePlacement } from "./ItemEditor.tsx";
import type { Anchor } from "./placement.ts";
import { notificationStatus } from "../reminders/use-reminders.ts";
import { useEscape } from "./use-escape.ts";
import { useValue } from "./use-value.ts";

export function CalendarsPopup({
  settings,
  anchor,
  drawer,
  files,
  onClose,
}: {
  settings: CalendarSettings;
  anchor: Anchor | null;
  drawer: { width: number; height: number };
  files: Pick<CalendarFiles, "pick" | "exportAll">;
  onClose(): void;
}) {
  const values = useValue(settings);
  const { ref, placement, style } = usePlacement(anchor, drawer, 304);
  useEscape(onClose);
  const eventAlertId = useId();
  const taskAlertId = useId();
  const set = (key: Parameters<CalendarSettings["set"]>[0], value: string) =>
    void settings.set(key, value);
  return (
    <div
      ref={ref}
      className="cal-popup cal-layers"
      role="dialog"
      aria-label="Calendars"
      style={style}
    >
      <PopupArrow placement={placement} />
      <h3 className="cal-popup__title">Trovek</h3>
      <p className="cal-layers__about">
        Things made in Trovek. Task due dates come from each Space's Tasks tab, events from New.
        Unticking only hides them here; their alerts still go off.
      </p>
      <label className="cal-check">
        <input
          type="checkbox"
          autoFocus
          checked={values.calendar_show_events !== "0"}
          onChange={(event) => set("calendar_show_events", event.target.checked ? "1" : "0")}
        />
        Events
      </label>
      <label className="cal-check">
        <input
          type="checkbox"
          checked={values.calendar_show_tasks !== "0"}
          onChange={(event) => set("calendar_show_tasks", event.target.checked ? "1" : "0")}
        />
        Task due dates
      </label>
      <h3 className="cal-popup__title">Alerts</h3>
      <div className="cal-setting">
        <span id={eventAlertId}>Events</span>
        <select
          className="cal-input"
          aria-labelledby={eventAlertId}
          value={values.calendar_event_alert}
          onChange={(event) => set("calendar_event_alert", event.target.value)}
        >
          <option value="none">None</option>
          {ALERT_MINUTES.map((minutes) => (
            <option key={minutes} value={String(minutes)}>
              {alertLabel(minutes)}
            </option>
          ))}
        </select>
      </div>
      <div className="cal-setting">
        <span id={taskAlertId}>Tasks due</span>
        <select
          className="cal-input"
          aria-labelledby={taskAlertId}
          value={values.calendar_task_alert_time}
          onChange={(event) => set("calendar_task_alert_time", event.target.value)}
        >
          {TASK_ALERT_TIMES.map((entry) => (
            <option key={entry.value} value={entry.value}>
              {entry.label}
            </option>
          ))}
        </select>
      </div>
      <NotificationsRow />
      <h3 className="cal-popup__title">Calendar files</h3>
      <div className="cal-actions cal-actions--start">
        <button
          type="button"
          className="button button--small"
          onClick={() => {
            onClose();
            files.pick();
          }}
        >
          Import…
        </button>
        <button
          type="button"
          className="button button--small"
          onClick={() => {
            onClose();
            void files.exportAll();
          }}
        >
          Export
        </button>
      </div>
    </div>
  );
}

/** Whether reminders reach the desktop; shown only in the desktop app with a server to ask. */
function NotificationsRow() {
  const status = useValue(notificationStatus);
  if (status === null || status === "unavailable") return null;
  return (
    <div className="cal-setting">
      <span>Desktop notifications</span>
      {status === "granted" && <span className="cal-setting__value">On</span>}
      {status === "denied" && <span className="cal-setting__value">Off</span>}
      {status === "notDetermined" && (
        <button
          type="button"
          className="button button--small"
          onClick={() => void notificationStatus.request()}
        >
          Turn on
        </button>
      )}
    </div>
  );
}
