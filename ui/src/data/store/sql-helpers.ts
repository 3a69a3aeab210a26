// Small pieces the store's statements share: batching, placeholder lists and meta keys.

import type { SqlDatabase } from "../sql/client.ts";

/** Multi-row inserts carry at most this many rows. */
export const ROWS_PER_INSERT = 200;
/** IN lists carry at most this many ids. */
export const IDS_PER_LIST = 400;

export function chunks<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** "?, ?, ?" for a list of `count` values. */
export function marks(count: number): string {
  return new Array<string>(count).fill("?").join(", ");
}

/** "(?, ?), (?, ?)" for `rows` rows of the given row template, for example "(?, unhex(?))". */
export function rowMarks(rows: number, row: string): string {
  return new Array<string>(rows).fill(row).join(", ");
}

export async function getMeta(db: SqlDatabase, key: string): Promise<string | null> {
  const rows = await db.select<{ value: string | null }>("SELECT value FROM meta WHERE key = ?", [
    key,
  ]);
  return rows[0]?.value ?? null;
}

export async function setMeta(db: SqlDatabase, key: string, value: string): Promise<void> {
  await db.write(
    "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}

export async function deleteMeta(db: SqlDatabase, ...keys: string[]): Promise<void> {
  await db.write(`DELETE FROM meta WHERE key IN (${marks(keys.length)})`, keys);
}
