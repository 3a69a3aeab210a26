// Folders, documents and annotations on the copy: changes queued in the outbox (merged into
// what already waits for the same item), what reads show before those changes are sent, how
// each kind is sent and settled, and live events taken in. Runs on the store chain of
// LocalCopy; the sending itself is the outbox's.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { goneIsDone, statusOf } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { parseJson } from "../store/ink-records.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { changeSetOf, namesAny, type ChangeMap } from "../store/change-set.ts";
import type { SyncKind } from "../sync/account-sync.ts";
import type { Body, KindHandler, OutboxRow, Sending } from "../sync/outbox.ts";
import "./material-changes.ts";
import { materialFeed } from "./material-feed.ts";
import {
  applyMaterialEvent,
  deleteAnnotations,
  deleteDocuments,
  deleteFolder,
  dropAnnotationRows,
  dropItemRows,
  text,
  upsertAnnotations,
  upsertDocuments,
  upsertFolders,
} from "./material-records.ts";

export type MaterialKind =
  | "folder:create"
  | "folder:rename"
  | "folder:move"
  | "folder:delete"
  | "document:move"
  | "document:delete"
  | "annotation:create"
  | "annotation:update"
  | "annotation:delete";

export type MaterialService = Pick<
  ApiClient,
  | "createFolder"
  | "updateFolder"
  | "deleteFolder"
  | "moveDocument"
  | "deleteDocument"
  | "createAnnotation"
  | "updateAnnotation"
  | "deleteAnnotation"
>;

export interface MaterialQueueOptions {
  copy: LocalCopy;
  api: MaterialService;
  outbox: Sending;
}

export interface Materials {
  documents: ServiceRecord[];
  folders: ServiceRecord[];
}

/** An annotation row waits while its document is an upload: the service does not have it yet. */
const DOCUMENT_UPLOADING =
  "json_valid(o.body) AND EXISTS (SELECT 1 FROM uploads u" +
  " WHERE u.id = json_extract(o.body, '$.document_id'))";

/** Where an annotation lies in its document: what `highlight` carries. */
const ANCHOR_FIELDS = [
  "document_id",
  "page",
  "quote",
  "prefix",
  "suffix",
  "start_offset",
  "end_offset",
] as const;

interface QueuedRow {
  seq: number;
  kind: string;
  body: string;
}

function bodyOf(json: string): Body {
  const body = parseJson(json);
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Body) : {};
}

function actionOf(kind: string): string {
  return kind.slice(kind.indexOf(":") + 1);
}

function highlightOf(annotation: Body): Body {
  return Object.fromEntries(ANCHOR_FIELDS.map((field) => [field, annotation[field] ?? null]));
}

/** The type a document is shown with while uploading: what follows the name's last full stop. */
function typeOfName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function byUpdatedAtDescending(a: ServiceRecord, b: ServiceRecord): number {
  const [left, right] = [text(a.updated_at) ?? "", text(b.updated_at) ?? ""];
  return left < right ? 1 : left > right ? -1 : 0;
}

export class MaterialQueue {
  readonly #copy: LocalCopy;
  readonly #api: MaterialService;
  readonly #outbox: Sending;

  constructor(options: MaterialQueueOptions) {
    this.#copy = options.copy;
    this.#api = options.api;
    this.#outbox = options.outbox;
  }

  // Reads

  /** The Space's folders and documents, uploads and waiting changes included; null while not filled. */
  materials(spaceId: string): Promise<Materials | null> {
    return this.#copy.run<Materials | null>(null, async (db) => {
      if (!this.#copy.isFilled) return null;
      const folders = new Map<string, Body>();
      for (const row of await db.select<{ parent_id: string | null; body: string }>(
        "SELECT parent_id, body FROM folders WHERE space_id = ? ORDER BY rowid",
        [spaceId],
      )) {
        const folder: Body = { ...bodyOf(row.body), parent_id: row.parent_id };
        if (typeof folder.id === "string") folders.set(folder.id, folder);
      }
      const documents = new Map<string, Body>();
      for (const row of await db.select<{ folder_id: string | null; body: string }>(
        "SELECT folder_id, body FROM documents WHERE space_id = ? ORDER BY rowid",
        [spaceId],
      )) {
        const document: Body = { ...bodyOf(row.body), folder_id: row.folder_id };
        if (typeof document.id === "string") documents.set(document.id, document);
      }
      for (const upload of await db.select<{
        id: string;
        space_id: string;
        folder_id: string | null;
        name: string;
        at: string;
        failure: string | null;
      }>(
        "SELECT id, space_id, folder_id, name, at, failure FROM uploads WHERE space_id = ? ORDER BY at",
        [spaceId],
      )) {
        documents.set(upload.id, {
          id: upload.id,
          space_id: upload.space_id,
          name: upload.name,
          type: typeOfName(upload.name),
          folder_id: upload.folder_id,
          has_thumbnail: false,
          updated_at: upload.at,
          uploading: true,
          failure: upload.failure,
        });
      }
      const rows = await db.select<QueuedRow & Record<string, unknown>>(
        "SELECT seq, kind, body FROM outbox WHERE space_id = ?" +
          " AND (kind LIKE 'folder:%' OR kind LIKE 'document:%') ORDER BY seq",
        [spaceId],
      );
      for (const row of rows) applyMaterialRow(row.kind, bodyOf(row.body), folders, documents);
      for (const folder of folders.values()) {
        if (typeof folder.parent_id === "string" && !folders.has(folder.parent_id)) {
          folder.parent_id = null;
        }
      }
      for (const document of documents.values()) {
        if (typeof document.folder_id === "string" && !folders.has(document.folder_id)) {
          document.folder_id = null;
        }
      }
      return {
        documents: [...documents.values()].sort(byUpdatedAtDescending),
        folders: [...folders.values()],
      };
    });
  }

  /** The document's annotations with waiting changes applied; null while not filled. */
  annotations(documentId: string): Promise<ServiceRecord[] | null> {
    return this.#copy.run<ServiceRecord[] | null>(null, async (db) => {
      if (!this.#copy.isFilled) return null;
      const annotations = new Map<string, Body>();
      for (const row of await db.select<{ body: string }>(
        "SELECT body FROM annotations WHERE document_id = ? ORDER BY rowid",
        [documentId],
      )) {
        const annotation = bodyOf(row.body);
        if (typeof annotation.id === "string") annotations.set(annotation.id, annotation);
      }
      const rows = await db.select<QueuedRow & Record<string, unknown>>(
        "SELECT seq, kind, body FROM outbox WHERE kind LIKE 'annotation:%' AND json_valid(body)" +
          " AND json_extract(body, '$.document_id') = ? ORDER BY seq",
        [documentId],
      );
      for (const row of rows) applyAnnotationRow(row.kind, bodyOf(row.body), annotations);
      return [...annotations.values()];
    });
  }

  // Queueing

  /**
   * Queues a change, merged into what already waits for the same item; refuses (false) while
   * the copy is not filled. `spaceId` may be null for annotations: their document's Space.
   */
  async queueMaterial(kind: MaterialKind, spaceId: string | null, body: Body): Promise<boolean> {
    if (typeof body.id !== "string") return false;
    const merged = await this.#copy.run<ChangeMap | null>(null, async (db) => {
      if (!this.#copy.isFilled) return null;
      return (await this.#merge(db, kind, spaceId, body as Body & { id: string })) ?? {};
    });
    if (!merged) return false;
    const change = changeSetOf(merged);
    if (namesAny(change)) this.#copy.announce(change);
    void this.#outbox.flush();
    return true;
  }

  async #merge(
    db: SqlDatabase,
    kind: MaterialKind,
    spaceId: string | null,
    body: Body & { id: string },
  ): Promise<ChangeMap | void> {
    const family = kind.slice(0, kind.indexOf(":"));
    const action = actionOf(kind);
    const inFlight = this.#outbox.inFlight;
    const { id } = body;

    if (family === "document" && (await this.#changeUpload(db, action, body, inFlight))) {
      // Nothing is sent for it: whoever keeps its bytes learns here that it went.
      return action === "delete" ? { deletedDocuments: [id] } : undefined;
    }

    const rows = (
      await db.select<QueuedRow & Record<string, unknown>>(
        "SELECT seq, kind, body FROM outbox WHERE kind LIKE ? AND json_valid(body)" +
          " AND json_extract(body, '$.id') = ? ORDER BY seq",
        [`${family}:%`, id],
      )
    ).filter((row) => row.seq !== inFlight);
    // The item goes anyway: nothing after its delete matters.
    if (rows.some((row) => actionOf(row.kind) === "delete")) return;
    const create = rows.find((row) => row.kind === `${family}:create`);
    let stored: Body | null = null;
    let space = spaceId;
    if (family === "annotation") {
      const found = await db.select<{ body: string }>("SELECT body FROM annotations WHERE id = ?", [
        id,
      ]);
      stored = found[0] ? bodyOf(found[0].body) : null;
      space ??= await spaceOfDocument(db, text(body.document_id) ?? text(stored?.document_id));
    }

    let queued = body;
    if (action === "delete") {
      await dropItemRows(db, family, id, inFlight);
      if (create) {
        // The service never saw the item.
        if (family === "folder") {
          await deleteFolder(db, { id, parent_id: text(bodyOf(create.body).parent_id) }, inFlight);
        }
        return;
      }
      if (family === "document") await dropAnnotationRows(db, id, inFlight);
      if (family === "annotation") queued = { ...body, seen: text(stored?.updated_at) };
    } else if (action !== "create") {
      const target = create ?? rows.filter((row) => row.kind === kind).at(-1);
      if (target) {
        const { id: _id, space_id: _space, document_id: _document, ...fields } = body;
        await db.execute("UPDATE outbox SET body = ? WHERE seq = ?", [
          JSON.stringify({ ...bodyOf(target.body), ...fields }),
          target.seq,
        ]);
        return;
      }
      if (kind === "annotation:update" && stored) {
        // Lets the service bring back an annotation that was deleted meanwhile.
        queued = { ...body, highlight: highlightOf(stored) };
      }
    }
    await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, ?)", [
      kind,
      space,
      JSON.stringify(queued),
    ]);
  }

  /** A document that is still an upload changes there; true when it was one. */
  async #changeUpload(
    db: SqlDatabase,
    action: string,
    body: Body & { id: string },
    inFlight: number | null,
  ): Promise<boolean> {
    const found = await db.select("SELECT 1 FROM uploads WHERE id = ?", [body.id]);
    if (found.length === 0) return false;
    if (action === "move") {
      await db.execute("UPDATE uploads SET folder_id = ? WHERE id = ?", [
        text(body.folder_id),
        body.id,
      ]);
    } else if (action === "delete") {
      await db.execute("DELETE FROM uploads WHERE id = ?", [body.id]);
      await dropAnnotationRows(db, body.id, inFlight);
    }
    return true;
  }

  // Live events

  /** Takes a live `folder`, `document` or `annotation` event into the copy; answers what changed. */
  takeMaterialPush(event: ServiceRecord): Promise<ChangeMap> {
    return this.#copy.run<ChangeMap>({}, (db) =>
      applyMaterialEvent(db, event, this.#outbox.inFlight),
    );
  }

  // Sending

  /** The material kind for the account sync: its rows and its lists of the change feed. */
  kind(): SyncKind {
    return { rows: this.handlers(), feed: materialFeed };
  }

  handlers(): [MaterialKind, KindHandler][] {
    const api = this.#api;
    const id = (body: Body) => String(body.id);
    const folderSent = async (db: SqlDatabase, _body: Body, answer: unknown) => ({
      materials: await upsertFolders(db, [answer]),
    });
    const documentSent = async (db: SqlDatabase, _body: Body, answer: unknown) => ({
      materials: await upsertDocuments(db, [answer]),
    });
    const annotationSent = async (db: SqlDatabase, _body: Body, answer: unknown) => ({
      annotations: await upsertAnnotations(db, [answer]),
    });
    return [
      [
        "folder:create",
        {
          send: (body) =>
            api.createFolder(String(body.space_id), {
              id: id(body),
              name: String(body.name),
              parent_id: text(body.parent_id),
              at: String(body.at),
            }),
          sent: folderSent,
          refused: refusal,
        },
      ],
      [
        "folder:rename",
        {
          send: (body) => api.updateFolder(id(body), { name: body.name, at: body.at }),
          sent: folderSent,
          refused: refusal,
        },
      ],
      [
        "folder:move",
        {
          send: (body) =>
            api.updateFolder(id(body), { parent_id: text(body.parent_id), at: body.at }),
          sent: folderSent,
          refused: refusal,
        },
      ],
      [
        "folder:delete",
        {
          send: (body) => goneIsDone(api.deleteFolder(id(body))),
          sent: async (db, body, _answer, row) => {
            const stored = await db.select<{ parent_id: string | null }>(
              "SELECT parent_id FROM folders WHERE id = ?",
              [id(body)],
            );
            await deleteFolder(
              db,
              { id: id(body), parent_id: stored[0]?.parent_id ?? null },
              row.seq,
            );
            const space = spaceOfRow(body, row);
            // Notes in it moved too.
            return space ? { materials: [space], spaces: [space] } : {};
          },
          refused: refusal,
        },
      ],
      [
        "document:move",
        {
          send: (body) => api.moveDocument(id(body), text(body.folder_id), String(body.at)),
          sent: documentSent,
          refused: refusal,
        },
      ],
      [
        "document:delete",
        {
          send: (body) => goneIsDone(api.deleteDocument(id(body))),
          sent: async (db, body, _answer, row) => {
            const spaces = await deleteDocuments(db, [id(body)], row.seq);
            const space = spaceOfRow(body, row);
            if (space) spaces.add(space);
            return { materials: spaces, deletedDocuments: [id(body)] };
          },
          refused: refusal,
        },
      ],
      [
        "annotation:create",
        {
          waitsWhile: DOCUMENT_UPLOADING,
          send: (body) =>
            api.createAnnotation(
              Object.fromEntries(
                ["id", ...ANCHOR_FIELDS, "text", "at"]
                  .filter((field) => field in body)
                  .map((field) => [field, body[field]]),
              ),
            ),
          sent: annotationSent,
          refused: refusal,
        },
      ],
      [
        "annotation:update",
        {
          waitsWhile: DOCUMENT_UPLOADING,
          send: (body) =>
            api.updateAnnotation(id(body), {
              text: String(body.text ?? ""),
              highlight: body.highlight ?? null,
              at: String(body.at),
            }),
          sent: annotationSent,
          refused: refusal,
        },
      ],
      [
        "annotation:delete",
        {
          waitsWhile: DOCUMENT_UPLOADING,
          send: (body) => goneIsDone(api.deleteAnnotation(id(body), text(body.seen) ?? undefined)),
          sent: async (db, body, _answer, row) => ({
            annotations: await deleteAnnotations(
              db,
              [{ id: id(body), document_id: text(body.document_id) }],
              row.seq,
            ),
          }),
          refused: refusal,
        },
      ],
    ];
  }
}

function spaceOfRow(body: Body, row: OutboxRow): string | null {
  return row.space_id ?? text(body.space_id);
}

/**
 * A refused change. When the item is gone (404) or its creation was refused, its other waiting
 * changes go too. A waiting delete survives a 404, which may name the folder a move pointed at
 * rather than the item; deleting a gone item costs one request. A folder that was never
 * created hands what waits to go into it to its parent, as an unsent folder deleted does.
 */
async function refusal(
  db: SqlDatabase,
  body: Body,
  error: unknown,
  row: OutboxRow,
): Promise<ChangeMap> {
  const family = row.kind.slice(0, row.kind.indexOf(":"));
  const created = actionOf(row.kind) === "create";
  if (created || statusOf(error) === 404) {
    await dropItemRows(db, family, String(body.id), row.seq, { keepDeletes: !created });
  }
  if (row.kind === "folder:create") {
    await deleteFolder(db, { id: String(body.id), parent_id: text(body.parent_id) }, row.seq);
  }
  if (family === "annotation") {
    const document = text(body.document_id);
    return { annotations: document ? [document] : [] };
  }
  const space = spaceOfRow(body, row);
  return { materials: space ? [space] : [] };
}

/** The Space of a document, stored or still uploading. */
async function spaceOfDocument(db: SqlDatabase, documentId: string | null): Promise<string | null> {
  if (!documentId) return null;
  const rows = await db.select<{ space_id: string }>(
    "SELECT space_id FROM documents WHERE id = ? UNION ALL SELECT space_id FROM uploads WHERE id = ?",
    [documentId, documentId],
  );
  return rows[0]?.space_id ?? null;
}

/** One waiting folder or document change, as reads show it before it is sent. */
function applyMaterialRow(
  kind: string,
  body: Body,
  folders: Map<string, Body>,
  documents: Map<string, Body>,
): void {
  const id = text(body.id);
  if (!id) return;
  const folder = folders.get(id);
  const document = documents.get(id);
  switch (kind) {
    case "folder:create":
      if (!folder) {
        folders.set(id, {
          id,
          space_id: body.space_id,
          parent_id: text(body.parent_id),
          name: body.name,
          created_at: body.at,
        });
      }
      break;
    case "folder:rename":
      if (folder) folder.name = body.name;
      break;
    case "folder:move":
      if (folder) folder.parent_id = text(body.parent_id);
      break;
    case "folder:delete":
      if (!folder) break;
      folders.delete(id);
      for (const child of folders.values()) {
        if (child.parent_id === id) child.parent_id = folder.parent_id ?? null;
      }
      for (const held of documents.values()) {
        if (held.folder_id === id) held.folder_id = folder.parent_id ?? null;
      }
      break;
    case "document:move":
      if (document) document.folder_id = text(body.folder_id);
      break;
    case "document:delete":
      documents.delete(id);
      break;
  }
}

/** One waiting annotation change, as reads show it before it is sent. */
function applyAnnotationRow(kind: string, body: Body, annotations: Map<string, Body>): void {
  const id = text(body.id);
  if (!id) return;
  const present = annotations.get(id);
  switch (kind) {
    case "annotation:create": {
      if (present) break;
      const { at, ...fields } = body;
      annotations.set(id, { ...fields, created_at: at ?? null, updated_at: null });
      break;
    }
    case "annotation:update": {
      if (present) {
        present.text = body.text;
      } else if (typeof body.highlight === "object" && body.highlight !== null) {
        annotations.set(id, {
          id,
          ...highlightOf(body.highlight as Body),
          text: body.text,
          created_at: null,
          updated_at: null,
        });
      }
      break;
    }
    case "annotation:delete":
      annotations.delete(id);
      break;
  }
}
