import { inDesktopHost } from "../../lib/host.ts";
import { AUTH_ANON_KEY, AUTH_URL } from "../config.ts";
import { AuthSession } from "./session.ts";
import { sessionStoreFor } from "./store.ts";

export { AuthSession } from "./session.ts";
export type { SessionStore } from "./store.ts";

let auth: AuthSession | undefined;

/** This page's auth session, made on first use (the pill window never needs one). */
export function authSession(): AuthSession {
  auth ??= new AuthSession({
    url: AUTH_URL,
    anonKey: AUTH_ANON_KEY,
    store: sessionStoreFor(inDesktopHost()),
  });
  return auth;
}
