// The dialog an item opens: what it is, and what can be done to it.

import { useState } from "react";
import { ConfirmDialog, Dialog } from "../workspace/Dialog.tsx";
import { priorityOf } from "../tasks/task.ts";
import { longDate } from "./calendar-dates.ts";
import type { CalendarItem, EventItem, TaskItem } from "./calendar-items.ts";
import { failureText } from "./item-text.ts";
import { alertLabel, repeatLabel, timeLabel } from "./labels.ts";

export interface DetailActions {
  markDone(item: TaskItem): Promise<void>;
  openSpace(item: TaskItem): void;
  edit(item: EventItem): void;
  remove(item: EventItem): Promise<void>;
  exportEvent(item: EventItem): Promise<void>;
}

function whenText(item: EventItem, today: string): string {
  const day = longDate(item.date, today);
  if (item.allDay || !item.start) return `${day} · All day`;
  return item.end
    ? `${day} · ${timeLabel(item.start)} – ${timeLabel(item.end)}`
    : `${day} · ${timeLabel(item.start)}`;
}

export function ItemDetails({
  item,
  today,
  actions,
  onClose,
}: {
  item: CalendarItem;
  today: string;
  actions: DetailActions;
  onClose(): void;
}) {
  const [failure, setFailure] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setFailure(null);
    try {
      await action();
      onClose();
    } catch (error) {
      setFailure(failureText(error, "That didn't go through. Try again."));
      setBusy(false);
    }
  };

  if (asking && item.kind === "event") {
    return (
      <ConfirmDialog
        title="Delete this event?"
        detail={item.rrule !== "none" ? "This deletes every repeat." : undefined}
        confirm="Delete"
        disabled={busy}
        onCancel={() => setAsking(false)}
        onConfirm={() => void run(() => actions.remove(item))}
      >
        {failure && (
          <p className="cal-error" role="alert">
            {failure}
          </p>
        )}
      </ConfirmDialog>
    );
  }

  const title = (
    <span className="cal-details__title">
      <span className="cal-dot" style={{ background: item.color }} />
      {item.title || "(No title)"}
    </span>
  );
  return (
    <Dialog title={title} onClose={onClose} className="cal-details">
      {item.kind === "task" ? (
        <dl className="cal-details__facts">
          <dd>Due {longDate(item.date, today)}</dd>
          <dd>{priorityOf(item.priority).label}</dd>
          <dd>{item.spaceName}</dd>
        </dl>
      ) : (
        <dl className="cal-details__facts">
          <dd>{whenText(item, today)}</dd>
          {item.rrule !== "none" && <dd>{repeatLabel(item.rrule)}</dd>}
          {item.alerts.length > 0 && <dd>{item.alerts.map(alertLabel).join(", ")}</dd>}
          {item.notes && (
            <dd>
              <ul className="cal-details__notes">
                {item.notes.split("\n").map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </dd>
          )}
        </dl>
      )}
      {failure && (
        <p className="cal-error" role="alert">
          {failure}
        </p>
      )}
      <div className="dialog__actions">
        {item.kind === "task" ? (
          <>
            <button type="button" className="button" onClick={() => actions.openSpace(item)}>
              Open Space
            </button>
            <button
              type="button"
              className="button button--primary"
              disabled={busy}
              onClick={() => void run(() => actions.markDone(item))}
            >
              Mark done
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="button button--danger-quiet"
              onClick={() => setAsking(true)}
            >
              Delete
            </button>
            <button type="button" className="button" onClick={() => void actions.exportEvent(item)}>
              Export
            </button>
            <button
              type="button"
              className="button button--primary"
              onClick={() => actions.edit(item)}
            >
              Edit
            </button>
          </>
        )}
      </div>
    </Dialog>
  );
}
