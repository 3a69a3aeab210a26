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
  #lastToken: string | null = null;

  constructor(options: AuthOptions) {
    const headers: Record<string, string> = {};
    if (options.anonKey) {
      headers["apikey"] = options.anonKey;
      headers["Authorization"] = `Bearer ${options.anonKey}`;
    }
    this.client = new GoTrueClient({
      url: options.url,
      headers,
      storageKey: options.storageKey ?? "trovek-auth",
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
    if (!isAuthRetryableFetchError(error)) await this.client.signOut({ scope: "local" });
    return false;
  }

  lastReportedToken(): string | null {
    return this.#lastToken;
  }
}
