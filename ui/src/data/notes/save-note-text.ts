// The note editor's way of saving text: straight to the service unless the note's changes
// already wait in the outbox or the service cannot be reached.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { isRefusal, statusOf } from "../api/errors.ts";
import { systemTimers, type Timers } from "../sync/outbox.ts";
import type { NoteQueue, TextFields } from "./note-queue.ts";

const DIRECT_SAVE_LIMIT_MS = 10_000;
const KEPT_REFUSALS = new Set([404, 422]);

/**
 * Saves a note's text: through the outbox when earlier changes of the note wait there (null),
 * otherwise straight to the service (the saved note). A save that cannot reach the service, or
 * that the service refuses because the note is gone or changed, waits in the outbox instead
 * (null).
 */
export async function saveNoteText(
  api: Pick<ApiClient, "updateNote">,
  queue: NoteQueue | null,
  noteId: string,
  fields: TextFields,
  timers: Timers = systemTimers,
): Promise<ServiceRecord | null> {
  if (queue && (await queue.queueText(noteId, { ...fields }, { ifBehind: true }))) return null;
  const abort = queue ? new AbortController() : null;
  const timer = abort ? timers.setTimeout(() => abort.abort(), DIRECT_SAVE_LIMIT_MS) : null;
  try {
    return await api.updateNote(noteId, { ...fields }, abort ? { signal: abort.signal } : {});
  } catch (error) {
    // A note gone from the service (404) or changed there meanwhile (422) is the outbox's to
    // settle: it recreates the note or records a conflict to merge, and the text is kept.
    const queued = !isRefusal(error) || KEPT_REFUSALS.has(statusOf(error) ?? 0);
    if (queue && queued && (await queue.queueText(noteId, { ...fields }))) return null;
    throw error;
  } finally {
    if (timer !== null) timers.clearTimeout(timer);
  }
}
