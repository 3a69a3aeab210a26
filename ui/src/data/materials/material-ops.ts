// The web UI's folders, documents and annotations: reads from the local copy (or the service,
// through the offline read cache, while the copy cannot answer), changes queued on the copy
// (or sent to the service directly when it refuses), and the listeners that views register
// per Space and per document to hear that what they show changed.

import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { statusOf } from "../api/errors.ts";
import { changed, type ChangeSet } from "../store/change-set.ts";
import type { LocalCopy, Warn } from "../store/local-copy.ts";
import { cachedReader, type CachedRead } from "../store/read-cache.ts";
import type { Body } from "../sync/outbox.ts";
import { text } from "./material-records.ts";
import type { MaterialKind, MaterialQueue, MaterialService, Materials } from "./material-queue.ts";

/** The service calls of the operations and of the reads while the copy cannot answer. */
export type MaterialDirect = MaterialService &
  Pick<ApiClient, "listFolders" | "listDocuments" | "listAnnotations">;

export interface MaterialOpsOptions {
  api: MaterialDirect;
  /** The page's local copy and its material queue; null on a page without a copy. */
  copy: LocalCopy | null;
  queue: MaterialQueue | null;
  /** This page's origin id: live events that it caused are not told to its listeners again. */
  origin: string;
  now?: () => number;
  newId?: () => string;
  warn?: Warn;
}

/** What the reader gives for a new annotation: where it lies and its note. */
export interface AnnotationFields {
  page: number | null;
  quote: string;
  prefix: string;
  suffix: string;
  start_offset: number;
  end_offset: number;
  text: string;
}

export type MaterialsChanged = () => void;

const MATERIAL_EVENTS = new Set(["folder", "document", "annotation"]);

/** A delete of something already gone is what was asked for. */
async function gone(call: Promise<unknown>): Promise<void> {
  try {
    await call;
  } catch (error) {
    if (statusOf(error) !== 404) throw error;
  }
}

/** Listeners by key (a Space or a document). */
class Listeners {
  readonly #byKey = new Map<string, Set<MaterialsChanged>>();
  readonly #warn: Warn;

  constructor(warn: Warn) {
    this.#warn = warn;
  }

  add(key: string, listener: MaterialsChanged): () => void {
    let set = this.#byKey.get(key);
    if (!set) this.#byKey.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.#byKey.get(key) === set) this.#byKey.delete(key);
    };
  }

  tell(keys: Iterable<string>): void {
    for (const key of keys) {
      for (const listener of [...(this.#byKey.get(key) ?? [])]) {
        try {
          listener();
        } catch (error) {
          this.#warn("Material listener failed:", error);
        }
      }
    }
  }

  tellAll(): void {
    this.tell([...this.#byKey.keys()]);
  }
}

export class MaterialOps {
  readonly #api: MaterialDirect;
  readonly #copy: LocalCopy | null;
  readonly #queue: MaterialQueue | null;
  readonly #origin: string;
  readonly #now: () => number;
  readonly #newId: () => string;
  readonly #read: CachedRead;
  /** The store read of a Space's materials that concurrent readers share. */
  readonly #shared = new Map<string, Promise<Materials | null>>();
  readonly #materialListeners: Listeners;
  readonly #annotationListeners: Listeners;
  readonly #unsubscribe: () => void;

  constructor(options: MaterialOpsOptions) {
    this.#api = options.api;
    this.#copy = options.copy;
    this.#queue = options.queue;
    this.#origin = options.origin;
    this.#now = options.now ?? Date.now;
    this.#newId = options.newId ?? (() => crypto.randomUUID());
    const warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
    this.#materialListeners = new Listeners(warn);
    this.#annotationListeners = new Listeners(warn);
    this.#read = cachedReader(options.copy);
    this.#unsubscribe = options.copy?.onChange((change) => this.#announced(change)) ?? (() => {});
  }

  /** Stops listening to the copy. */
  dispose(): void {
    this.#unsubscribe();
  }

  #at(): string {
    return new Date(this.#now()).toISOString();
  }

  // Reads

  async documents(spaceId: string): Promise<ServiceRecord[]> {
    const materials = await this.#materials(spaceId);
    if (materials) return materials.documents;
    return this.#read(`documents:${spaceId}`, () => this.#api.listDocuments(spaceId));
  }

  async folders(spaceId: string): Promise<ServiceRecord[]> {
    const materials = await this.#materials(spaceId);
    if (materials) return materials.folders;
    return this.#read(`folders:${spaceId}`, () => this.#api.listFolders(spaceId));
  }

  async annotations(documentId: string): Promise<ServiceRecord[]> {
    const stored = (await this.#queue?.annotations(documentId)) ?? null;
    if (stored) return stored;
    return this.#read(`annotations:${documentId}`, () => this.#api.listAnnotations(documentId));
  }

  #materials(spaceId: string): Promise<Materials | null> {
    if (!this.#queue) return Promise.resolve(null);
    const shared = this.#shared.get(spaceId);
    if (shared) return shared;
    const read = this.#queue.materials(spaceId);
    this.#shared.set(spaceId, read);
    const settle = () => {
      if (this.#shared.get(spaceId) === read) this.#shared.delete(spaceId);
    };
    read.then(settle, settle);
    return read;
  }

  // Listeners

  /** Told when the Space's folders or documents changed. */
  onMaterials(spaceId: string, listener: MaterialsChanged): () => void {
    return this.#materialListeners.add(spaceId, listener);
  }

  /** Told when the document's annotations changed. */
  onAnnotations(documentId: string, listener: MaterialsChanged): () => void {
    return this.#annotationListeners.add(documentId, listener);
  }

  #materialsChanged(spaceId: string): void {
    this.#shared.delete(spaceId);
    this.#materialListeners.tell([spaceId]);
  }

  #announced(change: ChangeSet): void {
    if (change.filled || change.wiped) {
      this.#shared.clear();
      this.#materialListeners.tellAll();
      this.#annotationListeners.tellAll();
      return;
    }
    const materials = changed(change, "materials");
    for (const space of materials) this.#shared.delete(space);
    // Until the copy is filled, views read from the service and the copy has nothing to say.
    if (!this.#copy?.isFilled) return;
    this.#materialListeners.tell(materials);
    this.#annotationListeners.tell(changed(change, "annotations"));
  }

  /** A live `folder`, `document` or `annotation` event. */
  async takeLivePush(event: ServiceRecord): Promise<void> {
    if (!MATERIAL_EVENTS.has(String(event.type))) return;
    await this.#queue?.takeMaterialPush(event);
    const space = text(event.space_id);
    if (space) this.#shared.delete(space);
    if (event.origin === this.#origin) return;
    if (event.type === "annotation") {
      const document = text(event.document_id);
      if (document) this.#annotationListeners.tell([document]);
    } else if (space) {
      this.#materialListeners.tell([space]);
    }
  }

  // Changes

  /** Queues the change on the copy and tells the listeners; false when the copy refused. */
  async #queued(kind: MaterialKind, spaceId: string | null, body: Body): Promise<boolean> {
    if (!(await this.#queue?.queueMaterial(kind, spaceId, body))) return false;
    if (kind.startsWith("annotation:")) {
      this.#annotationListeners.tell([String(body.document_id)]);
    } else if (spaceId) {
      this.#materialsChanged(spaceId);
    }
    return true;
  }

  /** A change sent directly: the views read again. */
  async #direct(spaceId: string, call: Promise<unknown>): Promise<void> {
    await call;
    this.#materialsChanged(spaceId);
  }

  /** The new folder as the Space now shows it. */
  async createFolder(
    spaceId: string,
    name: string,
    parentId: string | null,
  ): Promise<ServiceRecord> {
    const body = {
      id: this.#newId(),
      space_id: spaceId,
      name,
      parent_id: parentId,
      at: this.#at(),
    };
    if (await this.#queued("folder:create", spaceId, body)) {
      const shown = (await this.#materials(spaceId))?.folders.find((f) => f.id === body.id);
      return (
        shown ?? { id: body.id, space_id: spaceId, parent_id: parentId, name, created_at: body.at }
      );
    }
    const { space_id: _space, ...direct } = body;
    const folder = await this.#api.createFolder(spaceId, direct);
    this.#materialsChanged(spaceId);
    return folder;
  }

  async renameFolder(spaceId: string, folderId: string, name: string): Promise<void> {
    const at = this.#at();
    const body = { id: folderId, space_id: spaceId, name, at };
    if (await this.#queued("folder:rename", spaceId, body)) return;
    await this.#direct(spaceId, this.#api.updateFolder(folderId, { name, at }));
  }

  async moveFolder(spaceId: string, folderId: string, parentId: string | null): Promise<void> {
    const at = this.#at();
    const body = { id: folderId, space_id: spaceId, parent_id: parentId, at };
    if (await this.#queued("folder:move", spaceId, body)) return;
    await this.#direct(spaceId, this.#api.updateFolder(folderId, { parent_id: parentId, at }));
  }

  async deleteFolder(spaceId: string, folderId: string): Promise<void> {
    if (await this.#queued("folder:delete", spaceId, { id: folderId, space_id: spaceId })) return;
    await this.#direct(spaceId, gone(this.#api.deleteFolder(folderId)));
  }

  async moveDocument(spaceId: string, documentId: string, folderId: string | null): Promise<void> {
    const at = this.#at();
    const body = { id: documentId, space_id: spaceId, folder_id: folderId, at };
    if (await this.#queued("document:move", spaceId, body)) return;
    await this.#direct(spaceId, this.#api.moveDocument(documentId, folderId, at));
  }

  async deleteDocument(spaceId: string, documentId: string): Promise<void> {
    const body = { id: documentId, space_id: spaceId };
    if (await this.#queued("document:delete", spaceId, body)) return;
    await this.#direct(spaceId, gone(this.#api.deleteDocument(documentId)));
  }

  /** The new annotation as the document now shows it. */
  async createAnnotation(documentId: string, fields: AnnotationFields): Promise<ServiceRecord> {
    const body = { id: this.#newId(), document_id: documentId, ...fields, at: this.#at() };
    if (await this.#queued("annotation:create", null, body)) {
      return (await this.#shown(documentId, body.id)) ?? body;
    }
    const annotation = await this.#api.createAnnotation(body);
    this.#annotationListeners.tell([documentId]);
    return annotation;
  }

  /** The annotation with its new text, or null when it is no longer shown. */
  async updateAnnotation(
    documentId: string,
    annotationId: string,
    note: string,
  ): Promise<ServiceRecord | null> {
    const at = this.#at();
    const body = { id: annotationId, document_id: documentId, text: note, at };
    if (await this.#queued("annotation:update", null, body)) {
      return this.#shown(documentId, annotationId);
    }
    const annotation = await this.#api.updateAnnotation(annotationId, {
      text: note,
      highlight: null,
      at,
    });
    this.#annotationListeners.tell([documentId]);
    return annotation;
  }

  async deleteAnnotation(documentId: string, annotationId: string): Promise<void> {
    const body = { id: annotationId, document_id: documentId };
    if (await this.#queued("annotation:delete", null, body)) return;
    await gone(this.#api.deleteAnnotation(annotationId));
    this.#annotationListeners.tell([documentId]);
  }

  async #shown(documentId: string, annotationId: string): Promise<ServiceRecord | null> {
    const shown = await this.#queue?.annotations(documentId);
    return shown?.find((annotation) => annotation.id === annotationId) ?? null;
  }
}
