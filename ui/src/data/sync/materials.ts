// Spaces, folders, documents and annotations from the change feed, stored so that a page is
// applied whole. Rows waiting in the outbox for removed items are dropped, except the one
// being sent.

import type { ServiceRecord } from "../api/client.ts";
import type { SqlDatabase, SqlValue } from "../sql/client.ts";
import { IDS_PER_LIST, ROWS_PER_INSERT, chunks, marks, rowMarks } from "../store/sql-helpers.ts";
import type { ChangeMap } from "./engine.ts";

const SPACE_KEYS = [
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

type Keyed = ServiceRecord & { id: string };

function keyed(records: unknown): Keyed[] {
  if (!Array.isArray(records)) return [];
  return records.filter(
    (record): record is Keyed =>
      typeof record === "object" && record !== null && typeof record.id === "string",
  );
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** Spaces from the service: newer `updated_at` (compared as text) wins. Answers the ids taken. */
export async function saveSpaces(db: SqlDatabase, records: unknown): Promise<string[]> {
  const spaces = keyed(records);
  const stored = new Map<string, string | null>();
  for (const list of chunks(
    spaces.map((space) => space.id),
    IDS_PER_LIST,
  )) {
    const rows = await db.select<{ id: string; updated_at: string | null }>(
      `SELECT id, updated_at FROM spaces WHERE id IN (${marks(list.length)})`,
      list,
    );
    for (const row of rows) stored.set(row.id, row.updated_at);
  }
  const taken = spaces.filter((space) => {
    if (!stored.has(space.id)) return true;
    const before = stored.get(space.id) ?? "";
    return before === "" || (text(space.updated_at) ?? "") > before;
  });
  for (const list of chunks(taken, ROWS_PER_INSERT)) {
    await db.execute(
      `INSERT INTO spaces (id, body, updated_at) VALUES ${rowMarks(list.length, "(?, ?, ?)")}` +
        " ON CONFLICT (id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at" +
        " WHERE spaces.updated_at IS NULL OR spaces.updated_at < excluded.updated_at",
      list.flatMap((space) => {
        const body: ServiceRecord = {};
        for (const key of SPACE_KEYS) if (key in space) body[key] = space[key];
        return [space.id, JSON.stringify(body), text(space.updated_at)];
      }),
    );
  }
  return taken.map((space) => space.id);
}

/** Spaces removed on the service, with their waiting rows and their materials. */
export async function deleteSpaces(
  db: SqlDatabase,
  ids: readonly string[],
  inFlight: number | null,
) {
  for (const list of chunks(ids, IDS_PER_LIST)) {
    const values = [...list];
    const inList = `IN (${marks(list.length)})`;
    await db.execute(`DELETE FROM spaces WHERE id ${inList}`, values);
    await db.execute(`DELETE FROM outbox WHERE space_id ${inList} AND seq IS NOT ?`, [
      ...values,
      inFlight,
    ]);
    await db.execute(`DELETE FROM uploads WHERE space_id ${inList}`, values);
    await db.execute(
      `DELETE FROM annotations WHERE document_id IN (SELECT id FROM documents WHERE space_id ${inList})`,
      values,
    );
    await db.execute(`DELETE FROM documents WHERE space_id ${inList}`, values);
    await db.execute(`DELETE FROM folders WHERE space_id ${inList}`, values);
  }
}

interface Upsert {
  table: string;
  columns: readonly string[];
  /** The column naming what the change map gets. */
  owner: string;
}

const FOLDERS: Upsert = { table: "folders", columns: ["space_id", "parent_id"], owner: "space_id" };
const DOCUMENTS: Upsert = {
  table: "documents",
  columns: ["space_id", "folder_id"],
  owner: "space_id",
};
const ANNOTATIONS: Upsert = {
  table: "annotations",
  columns: ["document_id"],
  owner: "document_id",
};

/** Upserts records as `id`, the copied-out columns and `body`; answers their owners. */
async function upsert(db: SqlDatabase, shape: Upsert, records: unknown): Promise<Set<string>> {
  const owners = new Set<string>();
  const rows = keyed(records).filter((record) => text(record[shape.owner]) !== null);
  const columns = ["id", ...shape.columns, "body"];
  for (const list of chunks(rows, ROWS_PER_INSERT)) {
    await db.execute(
      `INSERT INTO ${shape.table} (${columns.join(", ")})` +
        ` VALUES ${rowMarks(list.length, `(${marks(columns.length)})`)}` +
        ` ON CONFLICT (id) DO UPDATE SET ${columns
          .slice(1)
          .map((column) => `${column} = excluded.${column}`)
          .join(", ")}`,
      list.flatMap((record): SqlValue[] => [
        record.id,
        ...shape.columns.map((column) => text(record[column])),
        JSON.stringify(record),
      ]),
    );
    for (const record of list) owners.add(text(record[shape.owner]) as string);
  }
  return owners;
}

/** A removed folder: what it held moves to its parent. */
async function deleteFolder(
  db: SqlDatabase,
  folder: { id: string; space_id: string | null; parent_id: string | null },
  inFlight: number | null,
): Promise<void> {
  const parent = folder.parent_id;
  await db.execute(
    "UPDATE folders SET parent_id = ?, body = json_set(body, '$.parent_id', ?) WHERE parent_id = ? AND json_valid(body)",
    [parent, parent, folder.id],
  );
  await db.execute(
    "UPDATE documents SET folder_id = ?, body = json_set(body, '$.folder_id', ?) WHERE folder_id = ? AND json_valid(body)",
    [parent, parent, folder.id],
  );
  await db.execute("UPDATE notes SET folder_id = ? WHERE folder_id = ?", [parent, folder.id]);
  await db.execute("DELETE FROM folders WHERE id = ?", [folder.id]);
  await db.execute(
    "DELETE FROM outbox WHERE kind LIKE 'folder:%' AND seq IS NOT ? AND json_valid(body)" +
      " AND json_extract(body, '$.id') = ?",
    [inFlight, folder.id],
  );
}

/** The documents' ink is the caller's: it goes in its own step of a page. */
async function deleteDocuments(db: SqlDatabase, ids: readonly string[], inFlight: number | null) {
  const spaces = new Set<string>();
  for (const list of chunks(ids, IDS_PER_LIST)) {
    const inList = `IN (${marks(list.length)})`;
    const rows = await db.select<{ space_id: string }>(
      `SELECT DISTINCT space_id FROM documents WHERE id ${inList}`,
      list,
    );
    for (const row of rows) spaces.add(row.space_id);
    await db.execute(`DELETE FROM annotations WHERE document_id ${inList}`, list);
    await db.execute(`DELETE FROM documents WHERE id ${inList}`, list);
    await db.execute(
      "DELETE FROM outbox WHERE seq IS NOT ? AND json_valid(body) AND (" +
        `(kind LIKE 'document:%' AND json_extract(body, '$.id') ${inList})` +
        ` OR (kind LIKE 'annotation:%' AND json_extract(body, '$.document_id') ${inList}))`,
      [inFlight, ...list, ...list],
    );
  }
  return spaces;
}

/** The material lists of a change page. */
export async function applyMaterials(
  db: SqlDatabase,
  page: ServiceRecord,
  inFlight: number | null,
): Promise<ChangeMap> {
  const materials = await upsert(db, FOLDERS, page.folders);
  for (const space of await upsert(db, DOCUMENTS, page.documents)) materials.add(space);
  const spaces = new Set<string>();
  for (const folder of keyed(page.deleted_folders)) {
    const space = text(folder.space_id);
    await deleteFolder(
      db,
      { id: folder.id, space_id: space, parent_id: text(folder.parent_id) },
      inFlight,
    );
    if (space) {
      materials.add(space);
      spaces.add(space);
    }
  }
  // Annotations before the documents' removal: one of a document removed in the same page
  // goes with it.
  const annotations = await upsert(db, ANNOTATIONS, page.annotations);
  const deletedDocuments = keyed(page.deleted_documents).map((document) => document.id);
  for (const space of await deleteDocuments(db, deletedDocuments, inFlight)) materials.add(space);
  for (const annotation of keyed(page.deleted_annotations)) {
    await db.execute("DELETE FROM annotations WHERE id = ?", [annotation.id]);
    await db.execute(
      "DELETE FROM outbox WHERE kind = 'annotation:delete' AND seq IS NOT ? AND json_valid(body)" +
        " AND json_extract(body, '$.id') = ?",
      [inFlight, annotation.id],
    );
    const document = text(annotation.document_id);
    if (document) annotations.add(document);
  }
  return { materials, annotations, spaces };
}
