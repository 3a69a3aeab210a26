// The note editor's way of saving text, and what runs before the page is left (sign-out,
// relaunch): open notes hand over what is pending, then the outbox gets a bounded chance.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { isRefusal } from "../api/errors.ts";
import { systemTimers, type Timers } from "./outbox.ts";
import type { NoteSync, TextFields, Unsent } from "../notes/note-queue.ts";

const DIRECT_SAVE_LIMIT_MS = 10_000;
const LEAVE_LIMIT_MS = 8_000;

/**
 * Saves a note's text: through the outbox when earlier changes of the note wait there (null),
 * otherwise straight to the service (the saved note). A save that cannot reach the service
 * waits in the outbox instead (null).
 */
export async function saveNoteText(
  api: ApiClient,
  sync: NoteSync | null,
  noteId: string,
  fields: TextFields,
  timers: Timers = systemTimers,
): Promise<ServiceRecord | null> {
  if (sync && (await sync.queueText(noteId, { ...fields }, { ifBehind: true }))) return null;
  const abort = sync ? new AbortController() : null;
  const timer = abort ? timers.setTimeout(() => abort.abort(), DIRECT_SAVE_LIMIT_MS) : null;
  try {
    return await api.updateNote(noteId, { ...fields }, abort ? { signal: abort.signal } : {});
  } catch (error) {
    if (sync && !isRefusal(error) && (await sync.queueText(noteId, { ...fields }))) return null;
    throw error;
  } finally {
    if (timer !== null) timers.clearTimeout(timer);
  }
}

export type LeaveHook = () => Promise<void>;

/** The page's before-leave hooks (one per open note). */
export class BeforeLeave {
  readonly #hooks = new Set<LeaveHook>();

  /** Registers a hook; the function given back removes it. */
  onBeforeLeave(hook: LeaveHook): () => void {
    const entry: LeaveHook = () => hook();
    this.#hooks.add(entry);
    return () => this.#hooks.delete(entry);
  }

  /** Runs every hook at once and waits for all; one that fails does not stop the others. */
  async runBeforeLeave(): Promise<void> {
    await Promise.allSettled([...this.#hooks].map((hook) => hook()));
  }

  /** The hooks, then the outbox for at most 8 seconds; answers what is still unsent. */
  async flushBeforeLeave(sync: NoteSync | null, timers: Timers = systemTimers): Promise<Unsent> {
    await this.runBeforeLeave();
    if (!sync) return { notes: 0, spaces: 0, files: 0 };
    let timer: unknown = null;
    const limit = new Promise<void>((resolve) => {
      timer = timers.setTimeout(resolve, LEAVE_LIMIT_MS);
    });
    await Promise.race([sync.flush(), limit]);
    timers.clearTimeout(timer);
    return sync.unsent();
  }
}
