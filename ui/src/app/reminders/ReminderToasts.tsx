// The reminders this page shows itself: when desktop notifications are off, or when the user
// was already looking at the app as one fell due. Newest at the bottom; at most three.

import { useEffect, useState, useSyncExternalStore } from "react";
import type { ReminderController } from "./reminder-controller.ts";
import { SNOOZE_CHOICES, toastDuration, toastText, type Reminder } from "./reminder-plan.ts";
import "./reminders.css";

const CLOCK_MS = 30_000;

/** The current time, refreshed every half minute so "Starts in" stays true. */
function useClock(): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function SnoozeChoice({ onSnooze }: { onSnooze(minutes: number): void }) {
  return (
    <select
      className="reminder-toast__snooze"
      aria-label="Snooze"
      value=""
      onChange={(event) => {
        const minutes = Number(event.target.value);
        if (minutes > 0) onSnooze(minutes);
      }}
    >
      <option value="" disabled>
        Snooze
      </option>
      {SNOOZE_CHOICES.map((minutes) => (
        <option key={minutes} value={minutes}>
          {toastDuration(minutes)}
        </option>
      ))}
    </select>
  );
}

function Toast({
  reminder,
  now,
  controller,
  onOpenSpace,
}: {
  reminder: Reminder;
  now: number;
  controller: ReminderController;
  onOpenSpace(spaceId: string): void;
}) {
  const { title, detail } = toastText(reminder, now);
  const { item } = reminder;
  return (
    <div className="reminder-toast" role="alert">
      <span className="reminder-toast__dot" style={{ background: item.color }} aria-hidden />
      <div className="reminder-toast__text">
        <div className="reminder-toast__title">{title}</div>
        <div className="reminder-toast__detail">{detail}</div>
      </div>
      <div className="reminder-toast__actions">
        {item.kind === "task" ? (
          <>
            <button
              type="button"
              className="button button--small button--primary"
              onClick={() => void controller.markDone(reminder)}
            >
              Mark done
            </button>
            <button
              type="button"
              className="button button--small"
              onClick={() => {
                controller.dismiss(reminder.key);
                onOpenSpace(item.spaceId);
              }}
            >
              Open Space
            </button>
            <SnoozeChoice onSnooze={(minutes) => controller.snooze(reminder, minutes)} />
          </>
        ) : (
          <>
            <SnoozeChoice onSnooze={(minutes) => controller.snooze(reminder, minutes)} />
            <button
              type="button"
              className="button button--small button--primary"
              onClick={() => controller.open(reminder)}
            >
              Open
            </button>
          </>
        )}
        <button
          type="button"
          className="button button--small button--quiet"
          onClick={() => controller.dismiss(reminder.key)}
        >
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function ReminderToasts({
  controller,
  shiftBy,
  onOpenSpace,
}: {
  controller: ReminderController;
  /** Pixels to move left, clear of the calendar drawer when it is open. */
  shiftBy: number;
  onOpenSpace(spaceId: string): void;
}) {
  const toasts = useSyncExternalStore(
    (listener) => controller.toasts.subscribe(listener),
    () => controller.toasts.get(),
  );
  const now = useClock();
  if (toasts.length === 0) return null;
  return (
    <div className="reminder-toasts" style={{ right: 16 + shiftBy }} aria-label="Reminders">
      {toasts.map((reminder) => (
        <Toast
          key={reminder.key}
          reminder={reminder}
          now={now}
          controller={controller}
          onOpenSpace={onOpenSpace}
        />
      ))}
    </div>
  );
}
