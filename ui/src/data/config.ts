// Build-time configuration. Defaults point at the reference service that `make run`
// starts on loopback; a release build sets the VITE_TROVEK_* variables.

import { version } from "../../package.json";

export const APP_VERSION: string = version;

export const API_BASE = import.meta.env.VITE_TROVEK_API_BASE || "http://127.0.0.1:8787";

export const AUTH_URL = import.meta.env.VITE_TROVEK_AUTH_URL || "http://127.0.0.1:8787/auth/v1";

export const AUTH_ANON_KEY = import.meta.env.VITE_TROVEK_AUTH_KEY ?? "";

/** The live socket's base: the API base with its first "http" turned into "ws". */
export function webSocketBase(apiBase: string): string {
  return apiBase.replace("http", "ws");
}

/** Sent as X-Trovek-Client and on the live socket; a plain browser sends none. */
export function clientIdFor(inDesktopHost: boolean): string | null {
  return inDesktopHost ? `desktop/${APP_VERSION}` : null;
}

/**
 * The companion extension's two identifiers, tried in this order; the relay in the desktop host
 * admits the same two (both default to extension/identity.json).
 */
export const EXTENSION_IDS: readonly string[] = (
  import.meta.env.VITE_TROVEK_EXTENSION_IDS ||
  "hmejeolbpfmfnallfocimlagnddmolfo,ompegofpjlfkhbmbgncnkaipihccljpk"
).split(",");

/** Where "Install" sends the user for the browser extension. */
export const EXTENSION_STORE_URL =
  import.meta.env.VITE_TROVEK_EXTENSION_STORE_URL ||
  "https://chromewebstore.google.com/search/Trovek";

/** The service's page for reports and ideas, told which build sends the user there. */
export function feedbackUrl(apiBase: string, version: string): string {
  const query = new URLSearchParams({ app: "linux", v: version });
  return `${apiBase}/feedback?${query}`;
}
