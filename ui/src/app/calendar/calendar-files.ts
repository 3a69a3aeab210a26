// Calendar files from and to the drawer: an import adds the file's events one by one through
// the calendar, so the offline copy queues them like events made by hand.

import type { CalendarEvent, CalendarSource } from "../../data/calendar/calendar-source.ts";
import { exportCalendar, importCalendar, type SkippedEvent } from "../../data/calendar/ical.ts";
import { failureText } from "./item-text.ts";

export interface ImportProgress {
  done: number;
  total: number;
}

export interface ImportSummary {
  added: number;
  /** Events the calendar cannot hold, and those the calendar refused or could not reach. */
  skipped: SkippedEvent[];
}

/**
 * Adds the events of a calendar file. A file that is not iCalendar throws before anything is
 * added; an event that fails to save is left out with why, and the rest go on.
 */
export async function importFile(
  source: Pick<CalendarSource, "create">,
  text: string,
  deviceZone: string,
  onProgress: (progress: ImportProgress) => void = () => {},
): Promise<ImportSummary> {
  const parsed = importCalendar(text, deviceZone);
  const summary: ImportSummary = { added: 0, skipped: [...parsed.skipped] };
  const total = parsed.events.length;
  for (const [i, event] of parsed.events.entries()) {
    onProgress({ done: i, total });
    try {
      await source.create(event);
      summary.added += 1;
    } catch (error) {
      summary.skipped.push({
        uid: null,
        title: event.title,
        reason: failureText(error, "It couldn't be saved. Check your connection and try again."),
      });
    }
  }
  onProgress({ done: total, total });
  return summary;
}

export function addedText(added: number): string {
  if (added === 0) return "No events were added.";
  return added === 1 ? "Added 1 event." : `Added ${added} events.`;
}

export function progressText({ done, total }: ImportProgress): string {
  return `Adding event ${Math.min(done + 1, total)} of ${total}…`;
}

/** A name a file system takes: the title's letters and digits, dashes between words. */
export function fileNameFor(title: string): string {
  const words = title
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .match(/[a-z0-9]+/g);
  const stem = (words ?? []).join("-").slice(0, 60).replace(/-+$/, "");
  return `${stem || "event"}.ics`;
}

/** The whole calendar as a file, series by first day so it reads in order. */
export function calendarFile(events: readonly CalendarEvent[], now = new Date()): string {
  const ordered = [...events].sort(
    (a, b) =>
      a.date.localeCompare(b.date) ||
      (a.start ?? "").localeCompare(b.start ?? "") ||
      a.id.localeCompare(b.id),
  );
  return exportCalendar(ordered, now);
}

/** Hands a file to the browser's (or the web view's) downloads. */
export function saveFile(name: string, text: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/calendar" }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  // The download reads the blob after the click returns; let it go well after.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
