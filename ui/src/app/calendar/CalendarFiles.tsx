// Importing a calendar file (picked or dropped on the drawer) and exporting the calendar or one
// event, with a dialog that follows an import and sums it up.

import { useRef, useState, type DragEvent, type ReactNode } from "react";
import type { CalendarSource } from "../../data/calendar/calendar-source.ts";
import { CalendarFileError } from "../../data/calendar/ical.ts";
import { Dialog } from "../workspace/Dialog.tsx";
import {
  addedText,
  calendarFile,
  fileNameFor,
  importFile,
  progressText,
  saveFile,
  type ImportProgress,
  type ImportSummary,
} from "./calendar-files.ts";
import { failureText } from "./item-text.ts";

type Shown =
  | { kind: "progress"; progress: ImportProgress | null }
  | { kind: "summary"; summary: ImportSummary }
  | { kind: "failure"; title: string; message: string }
  | null;

const EXPORT_FAILED = "Couldn't export. Check your connection and try again.";

function isCalendarFile(file: File): boolean {
  return file.name.toLowerCase().endsWith(".ics") || file.type === "text/calendar";
}

function hasFiles(event: DragEvent): boolean {
  return event.dataTransfer.types.includes("Files");
}

export interface CalendarFiles {
  /** Opens the file picker. */
  pick(): void;
  exportAll(): Promise<void>;
  exportOne(eventId: string): Promise<void>;
  dropTarget: {
    onDragOver(event: DragEvent): void;
    onDrop(event: DragEvent): void;
  };
  /** The hidden picker and the dialog, to be placed in the drawer. */
  view: ReactNode;
}

export function useCalendarFiles(source: CalendarSource, timeZone: string): CalendarFiles {
  const input = useRef<HTMLInputElement>(null);
  const [shown, setShown] = useState<Shown>(null);
  const busy = shown?.kind === "progress";

  const run = async (file: File) => {
    if (busy) return;
    setShown({ kind: "progress", progress: null });
    try {
      const text = await file.text();
      const summary = await importFile(source, text, timeZone, (progress) =>
        setShown({ kind: "progress", progress }),
      );
      setShown({ kind: "summary", summary });
    } catch (error) {
      const message =
        error instanceof CalendarFileError
          ? `${file.name} is not a calendar file. Nothing was added.`
          : "The file couldn't be read. Nothing was added.";
      setShown({ kind: "failure", title: "Import", message });
    }
  };

  const exporting = async (make: () => Promise<{ name: string; text: string }>) => {
    try {
      const { name, text } = await make();
      saveFile(name, text);
    } catch (error) {
      setShown({ kind: "failure", title: "Export", message: failureText(error, EXPORT_FAILED) });
    }
  };

  const close = () => {
    if (!busy) setShown(null);
  };

  return {
    pick: () => input.current?.click(),
    exportAll: () =>
      exporting(async () => ({ name: "calendar.ics", text: calendarFile(await source.events()) })),
    exportOne: (eventId) =>
      exporting(async () => {
        const event = (await source.events()).find((e) => e.id === eventId);
        if (!event) throw new Error("That event is no longer in the calendar.");
        return { name: fileNameFor(event.title), text: calendarFile([event]) };
      }),
    dropTarget: {
      onDragOver: (event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      },
      onDrop: (event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        const files = [...event.dataTransfer.files];
        const file = files.find(isCalendarFile);
        if (file) void run(file);
        else if (files.length > 0) {
          setShown({
            kind: "failure",
            title: "Import",
            message: "Drop a calendar file (.ics) to add its events.",
          });
        }
      },
    },
    view: (
      <>
        <input
          ref={input}
          type="file"
          accept=".ics,text/calendar"
          hidden
          data-testid="calendar-file-input"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file) void run(file);
          }}
        />
        {shown && <FilesDialog shown={shown} onClose={close} />}
      </>
    ),
  };
}

function FilesDialog({ shown, onClose }: { shown: NonNullable<Shown>; onClose(): void }) {
  if (shown.kind === "failure") {
    return (
      <Dialog title={shown.title} onClose={onClose} className="cal-files">
        <p className="cal-error" role="alert">
          {shown.message}
        </p>
        <div className="dialog__actions">
          <button type="button" className="button button--primary" onClick={onClose}>
            OK
          </button>
        </div>
      </Dialog>
    );
  }
  if (shown.kind === "progress") {
    return (
      <Dialog title="Import" onClose={onClose} className="cal-files">
        <p className="cal-files__line" role="status">
          {shown.progress && shown.progress.total > 0
            ? progressText(shown.progress)
            : "Reading the file…"}
        </p>
      </Dialog>
    );
  }
  const { added, skipped } = shown.summary;
  return (
    <Dialog title="Import" onClose={onClose} className="cal-files">
      <p className="cal-files__line" role="status">
        {addedText(added)}
      </p>
      {skipped.length > 0 && (
        <>
          <p className="cal-files__line">
            {skipped.length === 1 ? "Left out 1 event:" : `Left out ${skipped.length} events:`}
          </p>
          <ul className="cal-files__skipped">
            {skipped.map((event, i) => (
              <li key={i}>
                <b>{event.title}</b> — {event.reason}
              </li>
            ))}
          </ul>
        </>
      )}
      <div className="dialog__actions">
        <button type="button" className="button button--primary" onClick={onClose}>
          Done
        </button>
      </div>
    </Dialog>
  );
}
