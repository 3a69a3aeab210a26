import { inDesktopHost } from "../../lib/host.ts";
import { authSession } from "../auth/index.ts";
import { API_BASE, clientIdFor, webSocketBase } from "../config.ts";
import { ORIGIN_ID } from "../origin.ts";
import { ApiClient } from "./client.ts";

export { ApiClient } from "./client.ts";
export { ApiError, isOffline, isRefusal, statusOf } from "./errors.ts";
export type { Outdated, SessionSource, StorageTarget } from "./transport.ts";

let client: ApiClient | undefined;

/** This page's service client. */
export function api(): ApiClient {
  const host = inDesktopHost();
  client ??= new ApiClient({
    baseUrl: API_BASE,
    webSocketBase: webSocketBase(API_BASE),
    clientId: clientIdFor(host),
    originId: ORIGIN_ID,
    // The desktop absorbs offline work in its outbox and caches, so it never retries.
    retryLimit: host ? 0 : 3,
    session: authSession(),
  });
  return client;
}
