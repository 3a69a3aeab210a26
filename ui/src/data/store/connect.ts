// Where the page's local copy lives: one database per service deployment, named after the
// host of the service's address, opened through the host's SQL commands.

import { loadDatabase, type Invoke } from "../sql/client.ts";
import type { Connection } from "./local-copy.ts";

/**
 * The host part of the API base address (with its port) with every run of characters other
 * than ASCII letters and digits replaced by "-". It also names the kept-files folder.
 */
export function apiHostSlug(apiBase: string): string {
  return new URL(apiBase).host.replace(/[^a-z0-9]+/gi, "-");
}

export function databaseName(apiBase: string): string {
  return `local-${apiHostSlug(apiBase)}.db`;
}

/** `connect` for LocalCopy: no database without a signed-in user. */
export function hostConnection(options: {
  invoke: Invoke;
  apiBase: string;
  signedInUser: () => Promise<string | null>;
}): () => Promise<Connection | null> {
  return async () => {
    const userId = await options.signedInUser();
    if (!userId) return null;
    return { db: await loadDatabase(options.invoke, databaseName(options.apiBase)), userId };
  };
}
