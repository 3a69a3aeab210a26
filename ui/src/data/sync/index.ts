// The page's outbox and change feed around its local copy, wired to the window, the service
// client's outdated state and sign-out.

import type { ApiClient } from "../api/client.ts";
import type { AccountParts } from "../session/account-parts.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { BeforeLeave } from "./leave.ts";
import { NoteSync } from "./note-sync.ts";

export type { ChangeMap, KindHandler } from "./engine.ts";
export { BeforeLeave, saveNoteText } from "./leave.ts";
export { NoteSync, type TextFields, type Unsent } from "./note-sync.ts";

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

/**
 * Starts syncing the copy: sends again when the network is back, stops for good once the
 * service declares this build outdated, and lets sign-out flush and stop it. The function
 * given back undoes the wiring.
 */
export function startNoteSync(wiring: SyncWiring): { sync: NoteSync; stop: () => void } {
  const sync = new NoteSync({ copy: wiring.copy, api: wiring.api });
  const leave = wiring.leave ?? beforeLeave;
  const online = () => void sync.flush();
  wiring.window.addEventListener("online", online);
  const unsubscribe = wiring.api.onOutdated(() => sync.setOutdated());
  const removePart = wiring.parts.add({
    flushBeforeLeave: () => leave.flushBeforeLeave(sync),
    stop: () => sync.stop(),
  });
  return {
    sync,
    stop() {
      wiring.window.removeEventListener("online", online);
      unsubscribe();
      removePart();
      sync.stop();
    },
  };
}
