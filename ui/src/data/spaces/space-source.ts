// Where the workspace reads Spaces and sends its Space operations. The views know only the
// `SpaceSource` interface; `ServiceSpaceSource` talks to the service directly.

import { statusOf } from "../api/errors.ts";
import type { ApiClient, ServiceRecord } from "../api/client.ts";
import { cachedReader, type CachedRead } from "../store/read-cache.ts";
import type { TaskEdit } from "./task-edits.ts";
import { sortSpaces } from "./space-order.ts";
import { readSpace, type SpaceRecord, type TabFields } from "./space-record.ts";

/** What the service counted in each tab of a Space, by tab id; null where it gave no number. */
export type TabCounts = Readonly<Record<string, number | null>>;

/** Told which Spaces changed; null means any of them. */
export type SpacesChanged = (ids: ReadonlySet<string> | null) => void;

export interface SpaceSource {
  /** Every Space, in display order. */
  spaces(): Promise<SpaceRecord[]>;
  /** One Space, or null when it no longer exists. */
  space(id: string): Promise<SpaceRecord | null>;
  /** The Space as last read or written here, to show it before a read completes. */
  cached(id: string): SpaceRecord | null;
  subscribe(listener: SpacesChanged): () => void;

  createSpace(name: string): Promise<SpaceRecord>;
  renameSpace(id: string, name: string): Promise<SpaceRecord | null>;
  saveTabs(id: string, fields: TabFields): Promise<SpaceRecord | null>;
  /** Sets one tab's config; null removes it. */
  setTabConfig(id: string, key: string, value: unknown): Promise<SpaceRecord | null>;
  /** Sends task edits; with none, answers the current Space. */
  editTasks(id: string, edits: TaskEdit[]): Promise<SpaceRecord | null>;
  removeTab(id: string, tabId: string): Promise<SpaceRecord | null>;
  reorderSpaces(ids: string[]): Promise<SpaceRecord[]>;
  deleteSpace(id: string): Promise<void>;

  tabCounts(id: string): Promise<TabCounts>;
}

export type SpaceService = Pick<
  ApiClient,
  | "listSpaces"
  | "getSpace"
  | "createSpace"
  | "updateSpace"
  | "editTasks"
  | "closeTab"
  | "reorderSpaces"
  | "deleteSpace"
  | "getTabStats"
  | "originId"
>;

export interface ServiceSpaceOptions {
  /** How reads reach the service, e.g. through the offline read cache. */
  read?: CachedRead;
}

const now = () => new Date().toISOString();

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** Every operation is one call of the service, and the answer is the Space it returns. */
export class ServiceSpaceSource implements SpaceSource {
  readonly #service: SpaceService;
  readonly #read: CachedRead;
  readonly #cache = new Map<string, SpaceRecord>();
  readonly #listeners = new Set<SpacesChanged>();

  constructor(service: SpaceService, options: ServiceSpaceOptions = {}) {
    this.#service = service;
    this.#read = options.read ?? cachedReader(null);
  }

  /** Keeps a Space read or written here for showing at once. */
  protected keep(record: unknown): SpaceRecord {
    const space = readSpace(record);
    if (!space) throw new Error("The service answered something that is not a Space.");
    this.#cache.set(space.id, space);
    return space;
  }

  protected forget(id: string): void {
    this.#cache.delete(id);
  }

  protected changed(ids: ReadonlySet<string> | null): void {
    for (const listener of [...this.#listeners]) listener(ids);
  }

  /** Has every view read its Spaces again: after a gap in the live events, any may be stale. */
  refresh(): void {
    this.changed(null);
  }

  /** Space records as the service answered them; nothing to keep without a local copy. */
  protected async took(_records: readonly unknown[]): Promise<void> {}

  /** A Space the service no longer has. */
  protected async lost(_id: string): Promise<void> {}

  async #write(id: string, call: Promise<unknown>): Promise<SpaceRecord | null> {
    try {
      const answer = await call;
      await this.took([answer]);
      const space = this.keep(answer);
      this.changed(new Set([id]));
      return space;
    } catch (error) {
      if (statusOf(error) !== 404) throw error;
      this.forget(id);
      await this.lost(id);
      this.changed(new Set([id]));
      return null;
    }
  }

  async spaces(): Promise<SpaceRecord[]> {
    const records = await this.#read("spaces", () => this.#service.listSpaces());
    const spaces: SpaceRecord[] = [];
    for (const record of Array.isArray(records) ? records : []) {
      const space = readSpace(record);
      if (!space) continue;
      this.#cache.set(space.id, space);
      spaces.push(space);
    }
    return sortSpaces(spaces);
  }

  async space(id: string): Promise<SpaceRecord | null> {
    try {
      const answer = await this.#read(`space:${id}`, () => this.#service.getSpace(id));
      await this.took([answer]);
      return this.keep(answer);
    } catch (error) {
      if (statusOf(error) !== 404) throw error;
      this.forget(id);
      await this.lost(id);
      return null;
    }
  }

  cached(id: string): SpaceRecord | null {
    return this.#cache.get(id) ?? null;
  }

  subscribe(listener: SpacesChanged): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  async createSpace(name: string): Promise<SpaceRecord> {
    const body = { id: crypto.randomUUID(), name, at: now() };
    const answer = await this.#service.createSpace(body);
    await this.took([answer]);
    const space = this.keep(answer);
    this.changed(new Set([space.id]));
    return space;
  }

  renameSpace(id: string, name: string) {
    return this.#write(id, this.#service.updateSpace(id, { name, at: now() }));
  }

  saveTabs(id: string, fields: TabFields) {
    return this.#write(id, this.#service.updateSpace(id, { ...fields, at: now() }));
  }

  setTabConfig(id: string, key: string, value: unknown) {
    const patch = { space_config_patch: { [key]: value ?? null }, at: now() };
    return this.#write(id, this.#service.updateSpace(id, patch));
  }

  editTasks(id: string, edits: TaskEdit[]) {
    if (edits.length === 0) return this.space(id);
    return this.#write(id, this.#service.editTasks(id, edits));
  }

  removeTab(id: string, tabId: string) {
    return this.#write(id, this.#service.closeTab(id, tabId, now()));
  }

  async reorderSpaces(ids: string[]): Promise<SpaceRecord[]> {
    const records = await this.#service.reorderSpaces(ids, now());
    const answered = Array.isArray(records) ? records : [];
    await this.took(answered);
    const spaces = answered.map((record) => this.keep(record));
    this.changed(null);
    return sortSpaces(spaces);
  }

  async deleteSpace(id: string): Promise<void> {
    this.forget(id);
    try {
      await this.#service.deleteSpace(id);
    } catch (error) {
      // Already gone is what was asked for.
      if (statusOf(error) !== 404) throw error;
    }
    await this.lost(id);
    this.changed(new Set([id]));
  }

  async tabCounts(id: string): Promise<TabCounts> {
    const stats: unknown = await this.#service.getTabStats(id);
    const counts =
      typeof stats === "object" && stats !== null ? (stats as Record<string, unknown>) : {};
    return Object.fromEntries(Object.entries(counts).map(([tab, value]) => [tab, count(value)]));
  }

  /**
   * A Space pushed by the live feed (its record at the top level of the event); the
   * listeners hear of it unless this page made the change.
   */
  async takeSpaceEvent(event: ServiceRecord): Promise<void> {
    if (typeof event.id !== "string") return;
    await this.took([event]);
    if (event.origin !== this.#service.originId) this.changed(new Set([event.id]));
  }

  /** A Space deleted elsewhere, or every Space when the event names none. */
  async takeGone(spaceId: string | null, origin: unknown): Promise<void> {
    if (spaceId !== null) {
      this.forget(spaceId);
      await this.lost(spaceId);
    }
    if (origin !== this.#service.originId)
      this.changed(spaceId === null ? null : new Set([spaceId]));
  }
}
