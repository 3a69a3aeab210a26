// Where the auth client keeps the session and the PKCE verifier. The desktop app is meant
// to keep them in the system's secure credential store; until the host offers that, the
// desktop keeps them in memory only (a restart signs out) and never in the web view's
// local storage. A plain browser uses local storage.

import type { SupportedStorage } from "@supabase/auth-js";

export type SessionStore = SupportedStorage;

export function memoryStore(): SessionStore {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

export function sessionStoreFor(inDesktopHost: boolean): SessionStore {
  return inDesktopHost ? memoryStore() : window.localStorage;
}
