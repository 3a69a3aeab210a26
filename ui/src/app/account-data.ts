// What the signed-in page keeps and syncs for its account. In the desktop host the account's
// local copy answers the workspace at once and its outbox carries changes made offline; a plain
// browser has no copy, so its workspace talks to the service directly. Either way the live
// socket brings changes made elsewhere as they happen.

import { api } from "../data/api/index.ts";
import { authSession } from "../data/auth/index.ts";
import type { CalendarSource } from "../data/calendar/calendar-source.ts";
import { LocalCalendar } from "../data/calendar/local-calendar.ts";
import { ServiceCalendar } from "../data/calendar/service-calendar.ts";
import { API_BASE } from "../data/config.ts";
import { startInkBackup } from "../data/ink-backup/index.ts";
import { keptFiles } from "../data/kept/index.ts";
import { LiveEvents, liveHubFor, type LiveHub, type LiveNotes } from "../data/live/index.ts";
import { ORIGIN_ID } from "../data/origin.ts";
import { feedRelaySecret } from "../data/relay/secret.ts";
import { accountParts, AccountWork, NOTHING_UNSENT } from "../data/session/index.ts";
import { hostConnection } from "../data/store/connect.ts";
import { LocalCopy } from "../data/store/local-copy.ts";
import { MaterialOps } from "../data/materials/material-ops.ts";
import { NoteOps } from "../data/notes/note-ops.ts";
import { startSync, type Sync } from "../data/sync/index.ts";
import { watchSync, type SyncFacts } from "../data/sync/status.ts";
import type { Observable } from "../lib/observable.ts";
import { inDesktopHost, invoke } from "../lib/host.ts";
import { QueuedSpaceSource } from "../data/spaces/queued-space-source.ts";
import { ServiceSpaceSource } from "../data/spaces/space-source.ts";

export interface AccountData {
  userId: string;
  spaces: ServiceSpaceSource;
  materials: MaterialOps;
  notes: NoteOps;
  calendar: CalendarSource;
  /** The outbox and change feed; null without a local copy. */
  sync: Sync | null;
  hub: LiveHub;
  events: LiveEvents;
  /** Offline, changes waiting, changes that cannot be sent: for the workspace to show. */
  status: Observable<SyncFacts>;
}

/** Without a copy there is nothing to catch up or keep: note lists read the service. */
const NO_COPY: LiveNotes = {
  holds: () => false,
  saveNotes: async () => {},
  patchNote: async () => {},
  deleteNotes: async () => {},
};

/**
 * The page's account data, started on first use. It ends with the account's work (signing out,
 * or a session the auth service ended): its live socket, sync and local copy stop for good.
 */
const work = new AccountWork(accountParts, startAccountData);

export const accountData = (userId: string): AccountData => work.for(userId);

function startAccountData(userId: string): AccountData {
  const data = inDesktopHost() ? withCopy(userId) : withoutCopy();
  // The host's relay admits the extension only with the account's secret.
  if (inDesktopHost()) {
    void feedRelaySecret({
      host: invoke,
      fetchSecret: () => api().getRelaySecret(),
      parts: accountParts,
    });
  }
  const hub = liveHubFor(api(), authSession());
  const events = new LiveEvents({
    origin: ORIGIN_ID,
    catchUp: () => data.sync?.account.catchUp(),
    notes: data.sync?.notes ?? NO_COPY,
    spaces: data.spaces,
    materials: data.materials,
  });
  hub.listen(events.take);
  const notes = new NoteOps({
    api: api(),
    copy: data.sync?.notes.copy ?? null,
    queue: data.sync?.notes ?? null,
    live: events,
  });
  const serviceCalendar = new ServiceCalendar(api(), events);
  const sync = data.sync;
  const calendar: CalendarSource = sync
    ? new LocalCalendar({
        queue: sync.calendar,
        copy: sync.account.copy,
        service: serviceCalendar,
        news: events,
        catchUp: () => sync.account.catchUp(),
      })
    : serviceCalendar;
  events.reconnected.subscribe(() => data.spaces.refresh());
  // Changes held because the service could not be reached go again once it answers.
  const sendHeld = () => void data.spaces.retryUnreachable();
  events.reconnected.subscribe(sendHeld);
  window.addEventListener("online", sendHeld);
  accountParts.add({
    stop: () => {
      hub.stop();
      window.removeEventListener("online", sendHeld);
    },
    // Held Space changes are lost with the page; sign-out warns about them like unsent ones.
    flushBeforeLeave: async () => {
      const held = new Set(data.spaces.held.get().map((change) => change.spaceId));
      return { ...NOTHING_UNSENT, spaces: held.size };
    },
  });
  const status = watchSync({
    connection: events.connection,
    outbox: data.sync?.account.outbox.status ?? null,
    held: data.spaces.held,
  });
  return { userId, ...data, notes, calendar, hub, events, status };
}

type Stored = Pick<AccountData, "spaces" | "materials" | "sync">;

function withoutCopy(): Stored {
  const service = api();
  return {
    spaces: new ServiceSpaceSource(service),
    materials: new MaterialOps({ api: service, copy: null, queue: null, origin: ORIGIN_ID }),
    sync: null,
  };
}

function withCopy(userId: string): Stored {
  const service = api();
  const copy = new LocalCopy({
    connect: hostConnection({ invoke, apiBase: API_BASE, signedInUser: async () => userId }),
    onNewAccount: () => keptFiles()?.clear(),
  });
  // The next account's copy opens the same database.
  accountParts.add({ stop: () => copy.close() });
  const sync = startSync({ copy, api: service, parts: accountParts, window });
  startInkBackup({ copy, api: service, parts: accountParts, window, document });
  const spaces = new QueuedSpaceSource(sync.spaces, service);
  const materials = new MaterialOps({
    api: service,
    copy,
    queue: sync.materials,
    origin: ORIGIN_ID,
  });
  return { spaces, materials, sync };
}
