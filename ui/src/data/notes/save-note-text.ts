// The note editor's way of saving text: straight to the service unless the note's changes
// already wait in the outbox or the service cannot be reached.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { isRefusal } from "../api/errors.ts";
import { systemTimers, type Timers } from "../sync/outbox.ts";
import type { NoteQueue, TextFields } from "./note-queue.ts";

const DIRECT_SAVE_LIMIT_MS = 10_000;

/**
 * Saves a note's text: through the outbox when earlier changes of the note wait there (null),
 * otherwise straight to the service (the saved note). A save that cannot reach the service
 * waits in the outbox instead (null).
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
    if (queue && !isRefusal(error) && (await queue.queueText(noteId, { ...fields }))) return null;
    throw error;
  } finally {
    if (timer !== null) timers.clearTimeout(timer);
  }
}
