// The popup that makes an event or a task, or edits an event, anchored to what was clicked.

import { useLayoutEffect, useRef, useState } from "react";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import { PRIORITIES, type Priority } from "../tasks/task.ts";
import { alertLabel, ALERT_MINUTES, durationLabel, REPEATS } from "./labels.ts";
import { failureText } from "./item-text.ts";
import { checkDraft, moveStart, type Draft, type DraftErrors } from "./new-item.ts";
import { placePopup, type Anchor, type Placement } from "./placement.ts";
import { TimeField } from "./TimeField.tsx";
import { useEscape } from "./use-escape.ts";
import type { Repeat } from "../../data/calendar/calendar-source.ts";

const WIDTH = 340;

/** Places a popup of `WIDTH` inside the drawer, measuring its own height. */
export function usePlacement(
  anchor: Anchor | null,
  drawer: { width: number; height: number },
  width = WIDTH,
) {
  const ref = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () => {
      const next = placePopup({
        popupWidth: width,
        popupHeight: el.offsetHeight,
        drawerWidth: drawer.width,
        drawerHeight: drawer.height,
        anchor,
      });
      setPlacement((was) => (JSON.stringify(was) === JSON.stringify(next) ? was : next));
    };
    place();
    const observer = new ResizeObserver(place);
    observer.observe(el);
    return () => observer.disconnect();
  }, [anchor, drawer.width, drawer.height, width]);
  const style: React.CSSProperties = placement
    ? { left: placement.left, top: placement.top, width: placement.width }
    : { width: Math.min(width, drawer.width - 16), opacity: 0 };
  return { ref, placement, style };
}

export function PopupArrow({ placement }: { placement: Placement | null }) {
  if (!placement?.arrow) return null;
  return (
    <span
      className={`cal-popup__arrow cal-popup__arrow--${placement.arrow.side}`}
      style={{ left: placement.arrow.left }}
      aria-hidden="true"
    />
  );
}

export function ItemEditor({
  draft,
  spaces,
  anchor,
  drawer,
  onChange,
  onSave,
  onClose,
}: {
  draft: Draft;
  spaces: readonly SpaceRecord[];
  anchor: Anchor | null;
  drawer: { width: number; height: number };
  onChange(draft: Draft): void;
  onSave(draft: Draft): Promise<void>;
  onClose(): void;
}) {
  const { ref, placement, style } = usePlacement(anchor, drawer);
  useEscape(onClose);
  const [errors, setErrors] = useState<DraftErrors>({});
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const isTask = draft.kind === "task";
  const label = draft.eventId ? "Edit event" : isTask ? "New task" : "New event";
  const set = (fields: Partial<Draft>) => onChange({ ...draft, ...fields });

  const save = async (event: React.FormEvent) => {
    event.preventDefault();
    const found = checkDraft(draft);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    setFailure(null);
    try {
      await onSave(draft);
    } catch (error) {
      setFailure(failureText(error, "Couldn't save. Check your connection and try again."));
      setSaving(false);
    }
  };

  const unchosen = ALERT_MINUTES.filter((minutes) => !draft.alerts.includes(minutes));
  return (
    <div ref={ref} className="cal-popup cal-editor" role="dialog" aria-label={label} style={style}>
      <PopupArrow placement={placement} />
      <form onSubmit={save} noValidate>
        {draft.eventId ? (
          <h3 className="cal-popup__title">Edit event</h3>
        ) : (
          <div className="segmented cal-kind" role="group" aria-label="Kind">
            {(["event", "task"] as const).map((kind) => (
              <button
                key={kind}
                type="button"
                aria-pressed={draft.kind === kind}
                onClick={() => {
                  setErrors({});
                  set({ kind });
                }}
              >
                {kind === "event" ? "Event" : "Task"}
              </button>
            ))}
          </div>
        )}
        <Field error={errors.title}>
          <input
            className="cal-input cal-input--title"
            autoFocus
            maxLength={200}
            placeholder={isTask ? "Your task" : "Event title"}
            aria-label={isTask ? "Your task" : "Event title"}
            value={draft.title}
            onChange={(event) => set({ title: event.target.value })}
          />
        </Field>
        <div className="cal-row">
          <input
            type="date"
            className="cal-input"
            aria-label={isTask ? "Due date" : "Date"}
            value={draft.date}
            required
            onChange={(event) => event.target.value && set({ date: event.target.value })}
          />
          {isTask && (
            <select
              className="cal-input"
              aria-label="Priority"
              value={draft.priority}
              onChange={(event) => set({ priority: event.target.value as Priority })}
            >
              {PRIORITIES.map((entry) => (
                <option key={entry.value} value={entry.value}>
                  {entry.label}
                </option>
              ))}
            </select>
          )}
        </div>
        {!isTask && (
          <>
            {!draft.allDay && (
              <Field error={errors.end}>
                <div className="cal-row">
                  <TimeField
                    label="Start"
                    minutes={draft.start}
                    onChange={(start) => set(moveStart(draft, start))}
                  />
                  <span aria-hidden="true">–</span>
                  <TimeField label="End" minutes={draft.end} onChange={(end) => set({ end })} />
                  {draft.end > draft.start && (
                    <span className="cal-duration">{durationLabel(draft.end - draft.start)}</span>
                  )}
                </div>
              </Field>
            )}
            <div className="cal-row">
              <label className="cal-check">
                <input
                  type="checkbox"
                  checked={draft.allDay}
                  onChange={(event) => set({ allDay: event.target.checked })}
                />
                All day
              </label>
              <select
                className="cal-input"
                aria-label="Repeat"
                value={draft.repeat}
                onChange={(event) => set({ repeat: event.target.value as Repeat })}
              >
                {REPEATS.map((entry) => (
                  <option key={entry.value} value={entry.value}>
                    {entry.label}
                  </option>
                ))}
              </select>
            </div>
            <div className="cal-alerts">
              {draft.alerts.map((minutes) => (
                <span key={minutes} className="cal-alert-chip">
                  {alertLabel(minutes)}
                  <button
                    type="button"
                    aria-label={`Remove the alert ${alertLabel(minutes)}`}
                    onClick={() => set({ alerts: draft.alerts.filter((held) => held !== minutes) })}
                  >
                    ×
                  </button>
                </span>
              ))}
              {unchosen.length > 0 && (
                <select
                  className="cal-input cal-input--add-alert"
                  aria-label="Add alert"
                  value=""
                  onChange={(event) => {
                    const minutes = Number(event.target.value);
                    set({ alerts: [...draft.alerts, minutes].sort((a, b) => a - b) });
                  }}
                >
                  <option value="" disabled>
                    Add alert
                  </option>
                  {unchosen.map((minutes) => (
                    <option key={minutes} value={minutes}>
                      {alertLabel(minutes)}
                    </option>
                  ))}
                </select>
              )}
            </div>
          </>
        )}
        <textarea
          className="cal-input cal-notes"
          aria-label="Notes"
          placeholder="Notes"
          rows={3}
          value={draft.notes}
          onChange={(event) => set({ notes: event.target.value })}
        />
        {isTask && (
          <Field error={errors.space}>
            <select
              className="cal-input"
              aria-label="Space"
              value={draft.spaceId ?? ""}
              onChange={(event) => set({ spaceId: event.target.value || null })}
            >
              <option value="">Pick a Space</option>
              {spaces.map((space) => (
                <option key={space.id} value={space.id}>
                  {space.name}
                </option>
              ))}
            </select>
          </Field>
        )}
        {failure && (
          <p className="cal-error" role="alert">
            {failure}
          </p>
        )}
        <div className="cal-actions">
          <button type="button" className="button button--quiet" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="button button--primary" disabled={saving}>
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </form>
    </div>
  );
}

function Field({ error, children }: { error: string | undefined; children: React.ReactNode }) {
  return (
    <div className="cal-field">
      {children}
      {error && <p className="cal-error">{error}</p>}
    </div>
  );
}
