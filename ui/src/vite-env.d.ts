/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Service API base URL, e.g. https://api.example.com (no trailing slash). */
  readonly VITE_TROVEK_API_BASE?: string;
  /** Address of the auth service's HTTP interface (…/auth/v1). */
  readonly VITE_TROVEK_AUTH_URL?: string;
  /** The auth service's public anonymous key. */
  readonly VITE_TROVEK_AUTH_KEY?: string;
  /** The browser extension's store listing. */
  readonly VITE_TROVEK_EXTENSION_IDS?: string;
  readonly VITE_TROVEK_EXTENSION_STORE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
