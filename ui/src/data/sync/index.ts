// The page's outbox and change feed around its local copy: the note, Space and material queues
// share one sending engine, wired to the window, the service client's outdated state and
// sign-out.

import type { ApiClient } from "../api/client.ts";
import type { AccountParts } from "../session/account-parts.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { BeforeLeave } from "./leave.ts";
import { MaterialQueue } from "../materials/material-queue.ts";
import { NoteSync } from "../notes/note-queue.ts";
import { SpaceQueue } from "../spaces/space-queue.ts";

export type { ChangeMap, KindHandler } from "./outbox.ts";
export { BeforeLeave, saveNoteText } from "./leave.ts";
export { MaterialOps } from "../materials/material-ops.ts";
export { MaterialQueue } from "../materials/material-queue.ts";
export { NoteSync, type TextFields, type Unsent } from "../notes/note-queue.ts";
export { SpaceQueue } from "../spaces/space-queue.ts";

/** The page's before-leave hooks: the note editor registers one per open note. */
export const beforeLeave = new BeforeLeave();

export interface SyncWiring {
  copy: LocalCopy;
  api: ApiClient;
  parts: AccountParts;
  /** Where the browser reports that the network is back ("online"). */
  window: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  leave?: BeforeLeave;
}

export interface Sync {
  notes: NoteSync;
  spaces: SpaceQueue;
  materials: MaterialQueue;
  /** Undoes the wiring and stops sending. */
  stop(): void;
}

/**
 * Starts syncing the copy: sends again when the network is back, stops for good once the
 * service declares this build outdated, and lets sign-out flush and stop it.
 */
export function startSync(wiring: SyncWiring): Sync {
  const { copy, api } = wiring;
  const spaces = new SpaceQueue({ copy, api, outbox: () => notes });
  const materials = new MaterialQueue({ copy, api, outbox: () => notes });
  const notes: NoteSync = new NoteSync({
    copy,
    api,
    handlers: new Map([...spaces.handlers(), ...materials.handlers()]),
  });
  const leave = wiring.leave ?? beforeLeave;
  const online = () => void notes.flush();
  wiring.window.addEventListener("online", online);
  const unsubscribe = api.onOutdated(() => notes.setOutdated());
  const removePart = wiring.parts.add({
    flushBeforeLeave: () => leave.flushBeforeLeave(notes),
    forget: () => copy.forget(),
    stop: () => notes.stop(),
  });
  return {
    notes,
    spaces,
    materials,
    stop() {
      wiring.window.removeEventListener("online", online);
      unsubscribe();
      removePart();
      notes.stop();
    },
  };
}
