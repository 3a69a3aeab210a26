// Starts reminders for the signed-in window: the host's notifications in the desktop app, the
// page's own toasts everywhere else.

import { useEffect, useState } from "react";
import type { CalendarSource } from "../../data/calendar/calendar-source.ts";
import type { CalendarSettings } from "../../data/session/calendar-settings.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import { inDesktopHost, invoke, listen, type HostCommand } from "../../lib/host.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import type { CalendarItem } from "../calendar/calendar-items.ts";
import { markTaskDone } from "../tasks/task-operations.ts";
import { today } from "../tasks/due-date.ts";
import { NotificationStatus, type StatusHost } from "./notification-status.ts";
import { ReminderController, type ReminderHost } from "./reminder-controller.ts";

const host: (ReminderHost & StatusHost) | null = inDesktopHost()
  ? {
      invoke: (command: HostCommand, args?: object) =>
        invoke(command, args as Record<string, unknown> | undefined),
      listen,
    }
  : null;

/** Counts the user's returns to the window: focus, or the page shown again. */
const returns = new Value(0);
const counted = () => returns.set(returns.get() + 1);
window.addEventListener("focus", counted);
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") counted();
});

/** One per page: the calendar's settings popup shows it too. */
export const notificationStatus = new NotificationStatus(host, returns);

function taskTimeOf(settings: CalendarSettings): Observable<string> {
  return {
    get: () => settings.get().calendar_task_alert_time,
    subscribe: (listener) =>
      settings.subscribe((values) => listener(values.calendar_task_alert_time)),
  };
}

export function useReminders(options: {
  source: CalendarSource;
  spaces: SpaceSource;
  settings: CalendarSettings;
  open(item: CalendarItem): void;
}): ReminderController {
  const [controller] = useState(
    () =>
      new ReminderController({
        source: options.source,
        spaces: options.spaces,
        today: today(),
        taskTime: taskTimeOf(options.settings),
        status: notificationStatus,
        host,
        actions: {
          open: (item) => options.open(item),
          markDone: async (item) => {
            await markTaskDone(options.spaces, item.spaceId, item.taskId);
          },
        },
        storage: localStorage,
        returned: returns,
      }),
  );
  useEffect(() => {
    const stop = controller.start();
    const watching = notificationStatus.subscribe(() => {});
    return () => {
      watching();
      stop();
    };
  }, [controller]);
  return controller;
}
