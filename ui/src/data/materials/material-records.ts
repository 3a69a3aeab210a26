// Folders, documents and annotations from the service merged into the copy: records upserted,
// removals applied with what they take along, and waiting outbox rows that pointed at a removed
// folder sent to its parent instead. The row being sent is never touched.

import type { ServiceRecord } from "../api/client.ts";
import type { SqlDatabase, SqlValue } from "../sql/client.ts";
import { IDS_PER_LIST, ROWS_PER_INSERT, chunks, marks, rowMarks } from "../store/sql-helpers.ts";
import type { ChangeMap } from "../store/change-set.ts";
import "./material-changes.ts";

export type Keyed = ServiceRecord & { id: string };

/** The records of a list that carry an id; anything else in it is ignored. */
export function keyed(records: unknown): Keyed[] {
  if (!Array.isArray(records)) return [];
  return records.filter(
    (record): record is Keyed =>
      typeof record === "object" && record !== null && typeof record.id === "string",
  );
}

export function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

interface Shape {
  table: string;
  columns: readonly string[];
  /** The column naming what the change map gets. */
  owner: string;
}

const FOLDERS: Shape = { table: "folders", columns: ["space_id", "parent_id"], owner: "space_id" };
const DOCUMENTS: Shape = {
  table: "documents",
  columns: ["space_id", "folder_id"],
  owner: "space_id",
};
const ANNOTATIONS: Shape = { table: "annotations", columns: ["document_id"], owner: "document_id" };

/** Upserts records as `id`, the copied-out columns and `body`; answers their owners. */
async function upsert(db: SqlDatabase, shape: Shape, records: unknown): Promise<Set<string>> {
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

/** Answers the Spaces whose materials changed. */
export function upsertFolders(db: SqlDatabase, records: unknown): Promise<Set<string>> {
  return upsert(db, FOLDERS, records);
}

/** Answers the Spaces whose materials changed. */
export function upsertDocuments(db: SqlDatabase, records: unknown): Promise<Set<string>> {
  return upsert(db, DOCUMENTS, records);
}

/** Answers the documents whose annotations changed. */
export function upsertAnnotations(db: SqlDatabase, records: unknown): Promise<Set<string>> {
  return upsert(db, ANNOTATIONS, records);
}

/** Waiting rows (not `inFlight`) that place something in `folderId` now place it in `parent`. */
export async function repointFolder(
  db: SqlDatabase,
  folderId: string,
  parent: string | null,
  inFlight: number | null,
): Promise<void> {
  await db.execute("UPDATE uploads SET folder_id = ? WHERE folder_id = ?", [parent, folderId]);
  for (const [field, kinds] of [
    ["folder_id", "'document:move', 'note:create', 'note:move'"],
    ["parent_id", "'folder:create', 'folder:move'"],
  ] as const) {
    await db.execute(
      `UPDATE outbox SET body = json_set(body, '$.${field}', ?) WHERE kind IN (${kinds})` +
        ` AND seq IS NOT ? AND json_valid(body) AND json_extract(body, '$.${field}') = ?`,
      [parent, inFlight, folderId],
    );
  }
}

/** Drops the waiting rows of one item of a family (`folder`, `document`, `annotation`). */
export async function dropItemRows(
  db: SqlDatabase,
  family: string,
  id: string,
  except: number | null,
  options: { keepDeletes?: boolean } = {},
): Promise<void> {
  await db.execute(
    "DELETE FROM outbox WHERE kind LIKE ? AND seq IS NOT ? AND json_valid(body)" +
      " AND json_extract(body, '$.id') = ?" +
      (options.keepDeletes ? " AND kind != ?" : ""),
    [`${family}:%`, except, id, ...(options.keepDeletes ? [`${family}:delete`] : [])],
  );
}

/** Drops the waiting annotation rows of a document. */
export async function dropAnnotationRows(
  db: SqlDatabase,
  documentId: string,
  except: number | null,
): Promise<void> {
  await db.execute(
    "DELETE FROM outbox WHERE kind LIKE 'annotation:%' AND seq IS NOT ? AND json_valid(body)" +
      " AND json_extract(body, '$.document_id') = ?",
    [except, documentId],
  );
}

export interface GoneFolder {
  id: string;
  parent_id: string | null;
}

/** A removed folder: what it held, here or waiting to be sent, moves to its parent. */
export async function deleteFolder(
  db: SqlDatabase,
  folder: GoneFolder,
  inFlight: number | null,
): Promise<void> {
  const parent = folder.parent_id;
  await db.execute(
    "UPDATE folders SET parent_id = ?, body = json_set(body, '$.parent_id', ?)" +
      " WHERE parent_id = ? AND json_valid(body)",
    [parent, parent, folder.id],
  );
  await db.execute(
    "UPDATE documents SET folder_id = ?, body = json_set(body, '$.folder_id', ?)" +
      " WHERE folder_id = ? AND json_valid(body)",
    [parent, parent, folder.id],
  );
  await db.execute("UPDATE notes SET folder_id = ? WHERE folder_id = ?", [parent, folder.id]);
  await db.execute("DELETE FROM folders WHERE id = ?", [folder.id]);
  await dropItemRows(db, "folder", folder.id, inFlight);
  await repointFolder(db, folder.id, parent, inFlight);
}

/**
 * Removed documents with their annotations and waiting rows; answers their Spaces. Their ink
 * is left to the change feed, which removes it with the rest of a page.
 */
export async function deleteDocuments(
  db: SqlDatabase,
  ids: readonly string[],
  inFlight: number | null,
): Promise<Set<string>> {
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

export interface GoneAnnotation {
  id: string;
  document_id: string | null;
}

/**
 * Removed annotations; answers their documents. A waiting edit stays: it carries what the
 * service needs to bring the annotation back.
 */
export async function deleteAnnotations(
  db: SqlDatabase,
  gone: readonly GoneAnnotation[],
  inFlight: number | null,
): Promise<Set<string>> {
  const documents = new Set<string>();
  for (const annotation of gone) {
    await db.execute("DELETE FROM annotations WHERE id = ?", [annotation.id]);
    await db.execute(
      "DELETE FROM outbox WHERE kind = 'annotation:delete' AND seq IS NOT ? AND json_valid(body)" +
        " AND json_extract(body, '$.id') = ?",
      [inFlight, annotation.id],
    );
    if (annotation.document_id) documents.add(annotation.document_id);
  }
  return documents;
}

/** One live `folder`, `document` or `annotation` event taken into the copy. */
export async function applyMaterialEvent(
  db: SqlDatabase,
  event: ServiceRecord,
  inFlight: number | null,
): Promise<ChangeMap> {
  const deleted = event.event === "deleted";
  const id = text(event.id);
  const space = text(event.space_id);
  switch (event.type) {
    case "folder": {
      if (!deleted) return { materials: await upsertFolders(db, [event.folder]) };
      if (!id) return {};
      await deleteFolder(db, { id, parent_id: text(event.parent_id) }, inFlight);
      // Notes may have moved with it.
      return space ? { materials: [space], spaces: [space] } : {};
    }
    case "document": {
      if (!deleted) {
        const records = event.event === "created" ? event.documents : [event.document];
        return { materials: await upsertDocuments(db, records) };
      }
      if (!id) return {};
      const spaces = await deleteDocuments(db, [id], inFlight);
      if (space) spaces.add(space);
      return { materials: spaces, deletedDocuments: [id] };
    }
    case "annotation": {
      if (!deleted) return { annotations: await upsertAnnotations(db, [event.annotation]) };
      if (!id) return {};
      return {
        annotations: await deleteAnnotations(
          db,
          [{ id, document_id: text(event.document_id) }],
          inFlight,
        ),
      };
    }
    default:
      return {};
  }
}
