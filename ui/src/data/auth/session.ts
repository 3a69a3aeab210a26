// The auth client: one per page, PKCE code flow, persisted session, automatic refresh,
// and no session detection in the page address (the code arrives through the host's
// loopback listener instead).

import { GoTrueClient, isAuthRetryableFetchError } from "@supabase/auth-js";
import type { SessionSource } from "../api/transport.ts";
import type { SessionStore } from "./store.ts";

export interface AuthOptions {
  url: string;
  /** The auth service's public anonymous key; empty where the service needs none. */
  anonKey: string;
  store: SessionStore;
  /** Storage key of the session; the PKCE verifier is kept beside it. */
  storageKey?: string;
  fetch?: typeof fetch;
}

export class AuthSession implements SessionSource {
  readonly client: GoTrueClient;
  readonly #store: SessionStore;
  readonly #storageKey: string;
  #lastToken: string | null = null;

  constructor(options: AuthOptions) {
    this.#store = options.store;
    this.#storageKey = options.storageKey ?? "trovek-auth";
    const headers: Record<string, string> = {};
    if (options.anonKey) {
      headers["apikey"] = options.anonKey;
      headers["Authorization"] = `Bearer ${options.anonKey}`;
    }
    this.client = new GoTrueClient({
      url: options.url,
      headers,
      storageKey: this.#storageKey,
      storage: options.store,
      flowType: "pkce",
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      ...(options.fetch ? { fetch: options.fetch } : {}),
    });
    this.client.onAuthStateChange((_event, session) => {
      this.#lastToken = session?.access_token ?? null;
    });
  }

  async accessToken(): Promise<string | null> {
    const { data } = await this.client.getSession();
    return data.session?.access_token ?? null;
  }

  /**
   * Called after the service refused the access token. When the auth service refuses the
   * refresh too, the session is over: the library keeps a session whose access token has
   * not expired yet, so it is ended here. Offline, the session stays.
   */
  async refreshSession(): Promise<boolean> {
    const { data, error } = await this.client.refreshSession();
    if (!error) return data.session !== null;
    if (!isAuthRetryableFetchError(error)) await this.signOutHere();
    return false;
  }

  /**
   * Ends the session on this device only. The library keeps the session when the auth
   * service cannot be told (offline, say); it ends here all the same: without a stored
   * session the library only clears and announces.
   */
  async signOutHere(): Promise<void> {
    const { error } = await this.client.signOut({ scope: "local" });
    if (!error) return;
    await this.#store.removeItem(this.#storageKey);
    await this.client.signOut({ scope: "local" });
  }

  lastReportedToken(): string | null {
    return this.#lastToken;
  }
}
