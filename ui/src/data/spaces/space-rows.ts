// Stored Spaces from the service: newer copies replace older ones, and a removed Space takes
// its waiting rows and its materials with it. The Space lists of the change feed come here.

import type { ServiceRecord } from "../api/client.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { IDS_PER_LIST, ROWS_PER_INSERT, chunks, marks, rowMarks } from "../store/sql-helpers.ts";
import type { FeedPart } from "../sync/change-feed.ts";
import type { Body } from "../sync/outbox.ts";

declare module "../store/change-set.ts" {
  interface ChangeKeys {
    /** Spaces whose record changed. */
    spaceRows: true;
  }
}

/** The members a stored Space keeps; anything else the service sends is dropped. */
export const SPACE_KEYS = [
  "id",
  "name",
  "layout",
  "ipad_layout",
  "ipad_closed_tabs",
  "space_configs",
  "closed_tabs",
  "position",
  "created_at",
  "updated_at",
] as const;

/** Materials go in smaller lists: their statements nest a sub-select. */
const MATERIAL_IDS_PER_LIST = 200;

type SpaceEntry = ServiceRecord & { id: string };

function stamp(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/**
 * Spaces from the service (answers, change pages, live events): one is taken when none is
 * stored, the stored one has no `updated_at`, or its own `updated_at` is later as text.
 * Answers the ids taken.
 */
export async function saveSpaces(db: SqlDatabase, records: unknown): Promise<string[]> {
  const spaces = (Array.isArray(records) ? records : []).filter(
    (record): record is SpaceEntry =>
      typeof record === "object" && record !== null && typeof record.id === "string",
  );
  const stored = new Map<string, string>();
  for (const list of chunks([...new Set(spaces.map((space) => space.id))], IDS_PER_LIST)) {
    const rows = await db.select<{ id: string; updated_at: string | null }>(
      `SELECT id, updated_at FROM spaces WHERE id IN (${marks(list.length)})`,
      list,
    );
    for (const row of rows) stored.set(row.id, row.updated_at ?? "");
  }
  const taken = spaces.filter((space) => {
    const before = stored.get(space.id);
    return before === undefined || before === "" || stamp(space.updated_at) > before;
  });
  for (const list of chunks(taken, ROWS_PER_INSERT)) {
    await db.execute(
      `INSERT INTO spaces (id, body, updated_at) VALUES ${rowMarks(list.length, "(?, ?, ?)")}` +
        " ON CONFLICT (id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at" +
        " WHERE coalesce(spaces.updated_at, '') = '' OR spaces.updated_at < excluded.updated_at",
      list.flatMap((space) => {
        const body: ServiceRecord = {};
        for (const key of SPACE_KEYS) if (key in space) body[key] = space[key];
        const updated = typeof space.updated_at === "string" ? space.updated_at : null;
        return [space.id, JSON.stringify(body), updated];
      }),
    );
  }
  return [...new Set(taken.map((space) => space.id))];
}

/**
 * Removes Spaces here: their rows, every waiting row of theirs except `inFlight`, their
 * uploads, documents with their annotations, and folders. Their notes go by the change feed.
 */
export async function deleteSpaces(
  db: SqlDatabase,
  ids: readonly string[],
  inFlight: number | null,
): Promise<void> {
  const unique = [...new Set(ids)];
  for (const list of chunks(unique, IDS_PER_LIST)) {
    const inList = `IN (${marks(list.length)})`;
    await db.execute(`DELETE FROM spaces WHERE id ${inList}`, list);
    await db.execute(`DELETE FROM outbox WHERE space_id ${inList} AND seq IS NOT ?`, [
      ...list,
      inFlight,
    ]);
  }
  for (const list of chunks(unique, MATERIAL_IDS_PER_LIST)) {
    const inList = `IN (${marks(list.length)})`;
    await db.execute(`DELETE FROM uploads WHERE space_id ${inList}`, list);
    await db.execute(
      `DELETE FROM annotations WHERE document_id IN (SELECT id FROM documents WHERE space_id ${inList})`,
      list,
    );
    await db.execute(`DELETE FROM documents WHERE space_id ${inList}`, list);
    await db.execute(`DELETE FROM folders WHERE space_id ${inList}`, list);
  }
}

/** The Spaces of a change page; a first fill completes only on a final page carrying them. */
export const spaceFeed: FeedPart = {
  lists: ["spaces", "deleted_spaces"],
  fillsWith: "spaces",
  async apply(db, lists, inFlight) {
    const spaceRows = await saveSpaces(db, lists.spaces);
    const gone = Array.isArray(lists.deleted_spaces)
      ? (lists.deleted_spaces as Body[])
          .map((space) => space?.id)
          .filter((v): v is string => typeof v === "string")
      : [];
    await deleteSpaces(db, gone, inFlight);
    return { spaceRows: [...spaceRows, ...gone] };
  },
};
