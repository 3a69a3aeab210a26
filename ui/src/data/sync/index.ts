// The page's account sync around its local copy: the one place that lists the kinds of record
// it carries, wired to the window, the service client's outdated state and sign-out.

import type { ApiClient } from "../api/client.ts";
import { CalendarQueue } from "../calendar/calendar-queue.ts";
import { MaterialQueue } from "../materials/material-queue.ts";
import { NoteQueue } from "../notes/note-queue.ts";
import type { AccountParts } from "../session/account-parts.ts";
import { SpaceQueue } from "../spaces/space-queue.ts";
import { documentInkFeed } from "../store/ink-feed.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { AccountSync, type AccountSyncOptions } from "./account-sync.ts";
import { NOTHING_UNSENT } from "../session/sign-out-warning.ts";
import { BeforeLeave, type Unsent } from "./leave.ts";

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

export interface AccountKinds {
  account: AccountSync;
  notes: NoteQueue;
  spaces: SpaceQueue;
  materials: MaterialQueue;
  calendar: CalendarQueue;
}

export interface Sync extends AccountKinds {
  /** Undoes the wiring and stops sending. */
  stop(): void;
}

/**
 * What is still unsent, for the sign-out warning: notes with waiting rows or a conflict, calendar
 * events with waiting rows, Spaces with waiting rows of any other kind, and uploads.
 */
export function unsent(copy: LocalCopy): Promise<Unsent> {
  return copy.run(NOTHING_UNSENT, async (db) => {
    const rows = await db.select<Unsent & Record<string, unknown>>(
      "SELECT (SELECT count(*) FROM (SELECT note_id FROM outbox WHERE note_id IS NOT NULL" +
        " UNION SELECT note_id FROM conflicts)) AS notes," +
        " (SELECT count(*) FROM (SELECT DISTINCT coalesce(space_id, '') FROM outbox" +
        " WHERE kind NOT LIKE 'note:%' AND kind NOT LIKE 'calendar:%')) AS spaces," +
        " (SELECT count(DISTINCT json_extract(body, '$.id')) FROM outbox" +
        " WHERE kind LIKE 'calendar:%' AND json_valid(body)) AS events," +
        " (SELECT count(*) FROM uploads) AS files",
    );
    return rows[0] ?? NOTHING_UNSENT;
  });
}

/** The account sync with every kind of record this build carries. */
export function accountSync(options: AccountSyncOptions & { api: ApiClient }): AccountKinds {
  const { copy, api } = options;
  const account = new AccountSync(options);
  const spaces = new SpaceQueue({ copy, api, outbox: account.outbox });
  const notes = new NoteQueue({ copy, api, sync: account });
  const materials = new MaterialQueue({ copy, api, outbox: account.outbox });
  const calendar = new CalendarQueue({ copy, api, outbox: account.outbox });
  // Each change page is applied kind by kind in this order: Spaces before what lives in them.
  account.add(spaces.kind());
  account.add(notes.kind());
  account.add({ feed: documentInkFeed });
  account.add(materials.kind());
  account.add(calendar.kind());
  return { account, notes, spaces, materials, calendar };
}

/**
 * Starts syncing the copy: sends again when the network is back, stops for good once the
 * service declares this build outdated, and lets sign-out flush it; the end of the account's
 * work, or `stop`, undoes all of it.
 */
export function startSync(wiring: SyncWiring): Sync {
  const { copy, api } = wiring;
  const kinds = accountSync({ copy, api });
  const { account } = kinds;

  const leave = wiring.leave ?? beforeLeave;
  const online = () => void account.flush();
  wiring.window.addEventListener("online", online);
  const unsubscribe = api.onOutdated(() => account.setOutdated());
  const part = {
    flushBeforeLeave: () =>
      leave.flushBeforeLeave({ flush: () => account.flush(), unsent: () => unsent(copy) }),
    forget: () => copy.forget(),
    stop() {
      wiring.window.removeEventListener("online", online);
      unsubscribe();
      removePart();
      account.stop();
    },
  };
  const removePart = wiring.parts.add(part);
  return { ...kinds, stop: part.stop };
}
