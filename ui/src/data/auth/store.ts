// Where the auth client keeps the session and the PKCE verifier. The desktop app keeps them
// in the system's secret store through the host, never in the web view's local storage; a
// plain browser uses local storage.
//
// Secret names are the auth client's storage keys: "trovek-auth" (the session) and
// "trovek-auth-code-verifier" (the PKCE verifier while a sign-in is under way).

import type { SupportedStorage } from "@supabase/auth-js";
import { invoke as hostInvoke, type HostCommand } from "../../lib/host.ts";

export type SessionStore = SupportedStorage;

export function memoryStore(): SessionStore {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

type Invoke = (command: HostCommand, args: Record<string, unknown>) => Promise<unknown>;

const UNAVAILABLE = "The system's secret store isn't available";

/**
 * The host's secret store. Each key is read from it once per page: this page is its only
 * writer, so what it wrote or read last is what the store holds. When no secret service runs,
 * the values are kept in memory for the rest of the run (a restart then signs out).
 */
export function secretStore(invoke: Invoke): SessionStore {
  const known = new Map<string, string | null>();
  let inMemoryOnly = false;

  // Answers true when the failure means "no secret store": from then on memory serves.
  function fallBack(failure: unknown): boolean {
    const text = typeof failure === "string" ? failure : String(failure);
    if (!text.startsWith(UNAVAILABLE)) return false;
    if (!inMemoryOnly) {
      inMemoryOnly = true;
      console.warn(`${text}; the session is kept in memory until the app quits.`);
    }
    return true;
  }

  async function run<T>(command: HostCommand, args: Record<string, unknown>, offline: T) {
    if (inMemoryOnly) return offline;
    try {
      return (await invoke(command, args)) as T;
    } catch (failure) {
      if (fallBack(failure)) return offline;
      throw failure;
    }
  }

  return {
    async getItem(key) {
      if (known.has(key)) return known.get(key) ?? null;
      const value = await run<string | null>("secret_get", { name: key }, null);
      // A write while this read was under way is newer.
      if (!known.has(key)) known.set(key, value);
      return known.get(key) ?? null;
    },
    async setItem(key, value) {
      await run("secret_set", { name: key, value }, undefined);
      known.set(key, value);
    },
    async removeItem(key) {
      await run("secret_delete", { name: key }, undefined);
      known.set(key, null);
    },
  };
}

export function sessionStoreFor(inDesktopHost: boolean): SessionStore {
  return inDesktopHost ? secretStore(hostInvoke) : window.localStorage;
}
