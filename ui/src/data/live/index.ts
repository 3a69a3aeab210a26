// The page's live socket: one hub over one socket, and what the web UI does with its events.
//
// Signed in: `hub = liveHubFor(api(), authSession())`, `events = new LiveEvents({ origin:
// ORIGIN_ID, notes: noteSync, spaces: spaceSource, materials: materialOps })`, then
// `hub.listen(events.take)`; sign-out calls `hub.stop()`. Note views take `hub.item("note", id)`.

import type { ApiClient } from "../api/client.ts";
import type { SessionSource } from "../api/transport.ts";
import type { Timers } from "../sync/outbox.ts";
import { LiveHub } from "./hub.ts";
import { LiveSocket, type LiveConnection } from "./socket.ts";

export { LiveHub, LiveItem, type EntryState, type LiveHooks, type LiveKind } from "./hub.ts";
export {
  LiveEvents,
  type LiveConnectionState,
  type LiveEventTargets,
  type LiveMaterials,
  type LiveNotes,
  type LiveSpaces,
  type NoteListChange,
  type NoteListListener,
} from "./events.ts";
export { LiveSocket, type LiveListener, type LiveMessage } from "./socket.ts";

/** A hub on this page's live path, with the session's access token. */
export function liveHubFor(
  api: Pick<ApiClient, "livePath" | "openLive">,
  session: Pick<SessionSource, "accessToken">,
  timers?: Timers,
): LiveHub {
  const socket = new LiveSocket({
    path: api.livePath,
    token: () => session.accessToken(),
    // The browser's WebSocket has the members the socket uses.
    open: (path, token) => api.openLive(path, token) as unknown as LiveConnection,
    ...(timers ? { timers } : {}),
  });
  return new LiveHub(socket);
}
