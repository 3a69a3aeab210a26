// Where the workspace reads Spaces and sends its Space operations. The views know only the
// `SpaceSource` interface; `ServiceSpaceSource` talks to the service directly and holds the
// changes it could not make there.

import type { Observable } from "../../lib/observable.ts";
import { statusOf } from "../api/errors.ts";
import type { ApiClient, ServiceRecord } from "../api/client.ts";
import type { Warn } from "../store/local-copy.ts";
import { cachedReader, type CachedRead } from "../store/read-cache.ts";
import type { Body } from "../sync/outbox.ts";
import { HeldChanges, type Attempt, type HeldChange } from "./held-changes.ts";
import type { SpaceKind } from "./space-overlay.ts";
import { sendSpaceChange } from "./space-send.ts";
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

  /** Changes the service refused or could not be reached for, shown as made meanwhile. */
  readonly held: Observable<readonly HeldChange[]>;
  /** Sends a held change again. */
  retry(key: number): Promise<void>;
  /** Drops a held change; what it changed goes back to what the service has. */
  discard(key: number): void;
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
  warn?: Warn;
}

const now = () => new Date().toISOString();

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/**
 * Every change is one call of the service, and the answer is the Space it returns. A change the
 * service refuses or cannot be reached for is held (`held`) and shown as made until it is sent
 * again or discarded: the caller sees it succeed, as it would see a queued change.
 */
export class ServiceSpaceSource implements SpaceSource {
  readonly held = new HeldChanges();
  readonly #service: SpaceService;
  readonly #read: CachedRead;
  readonly #warn: Warn;
  readonly #cache = new Map<string, SpaceRecord>();
  readonly #listeners = new Set<SpacesChanged>();

  constructor(service: SpaceService, options: ServiceSpaceOptions = {}) {
    this.#service = service;
    this.#read = options.read ?? cachedReader(null);
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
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

  /** Spaces as read, with the held changes shown. */
  protected withHeld(spaces: readonly SpaceRecord[]): SpaceRecord[] {
    if (this.held.get().length === 0) return sortSpaces([...spaces]);
    return sortSpaces(this.held.showAll(spaces).flatMap((record) => readSpace(record) ?? []));
  }

  /** A Space as read, with its held changes shown; null when a held delete hides it. */
  protected oneWithHeld(space: SpaceRecord): SpaceRecord | null {
    const shown = this.held.showOne(space);
    return shown === space ? space : shown && readSpace(shown);
  }

  /** Makes a change, carrying what is held for the same target. */
  protected write(
    kind: SpaceKind,
    spaceId: string | null,
    body: Body,
    spaceName = this.#nameOf(spaceId),
  ): Promise<void> {
    return this.deliver(this.held.carry(kind, spaceId, body), spaceName);
  }

  /** Where a change goes: here, straight to the service. */
  protected deliver(attempt: Attempt, spaceName: string | null): Promise<void> {
    return this.send(attempt, spaceName);
  }

  /**
   * Sends a change straight to the service and keeps its answer. A failure holds it, except
   * for a new Space: the caller still has the name and says so.
   */
  protected async send(attempt: Attempt, spaceName: string | null): Promise<void> {
    const { kind, spaceId } = attempt;
    try {
      const answer = await sendSpaceChange(this.#service, kind, attempt.body);
      if (kind === "space:delete") await this.#gone(String(spaceId));
      else {
        const records = kind === "space:order" && Array.isArray(answer) ? answer : [answer];
        await this.took(records);
        for (const record of records) this.keep(record);
      }
    } catch (error) {
      if (kind === "space:create") throw error;
      if (spaceId !== null && statusOf(error) === 404) await this.#gone(spaceId);
      else {
        this.#warn(`Could not save ${kind}:`, error);
        this.held.hold(attempt, error, spaceName);
      }
    }
    this.changed(kind === "space:order" || spaceId === null ? null : new Set([spaceId]));
  }

  #nameOf(spaceId: string | null): string | null {
    return spaceId === null ? null : (this.#cache.get(spaceId)?.name ?? null);
  }

  async #gone(id: string): Promise<void> {
    this.forget(id);
    await this.lost(id);
  }

  /** Sends a held change again: one the service refused goes to it as it is, the rest as new. */
  async retry(key: number): Promise<void> {
    const change = this.held.get().find((held) => held.key === key);
    const attempt = this.held.take(key);
    if (!change || !attempt) return;
    if (change.reason === "refused") await this.send(attempt, change.spaceName);
    else await this.deliver(attempt, change.spaceName);
  }

  /** Sends again every change held because the service could not be reached. */
  async retryUnreachable(): Promise<void> {
    const keys = this.held
      .get()
      .filter((change) => change.reason === "unreachable")
      .map((change) => change.key);
    for (const key of keys) await this.retry(key);
  }

  /** Drops a held change; the views read again without it. */
  discard(key: number): void {
    const change = this.held.discard(key);
    if (!change) return;
    this.changed(
      change.kind === "space:order" || change.spaceId === null ? null : new Set([change.spaceId]),
    );
  }

  /** The Space as shown after a change made here; null when it is gone. */
  protected async shown(id: string): Promise<SpaceRecord | null> {
    return this.cached(id);
  }

  /** Every Space as shown after a change made here, in display order. */
  protected async shownAll(): Promise<SpaceRecord[]> {
    return this.withHeld([...this.#cache.values()]);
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
    return this.withHeld(spaces);
  }

  async space(id: string): Promise<SpaceRecord | null> {
    try {
      const answer = await this.#read(`space:${id}`, () => this.#service.getSpace(id));
      await this.took([answer]);
      return this.oneWithHeld(this.keep(answer));
    } catch (error) {
      if (statusOf(error) !== 404) throw error;
      await this.#gone(id);
      return null;
    }
  }

  cached(id: string): SpaceRecord | null {
    const space = this.#cache.get(id);
    return space ? this.oneWithHeld(space) : null;
  }

  subscribe(listener: SpacesChanged): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  async createSpace(name: string): Promise<SpaceRecord> {
    const id = crypto.randomUUID();
    await this.write("space:create", id, { id, name, at: now() });
    const space = await this.shown(id);
    if (!space) throw new Error("The new Space could not be read back.");
    return space;
  }

  async renameSpace(id: string, name: string): Promise<SpaceRecord | null> {
    await this.write("space:fields", id, { id, part: "name", fields: { name }, at: now() });
    return this.shown(id);
  }

  async saveTabs(id: string, fields: TabFields): Promise<SpaceRecord | null> {
    await this.write("space:fields", id, { id, part: "tabs", fields, at: now() });
    return this.shown(id);
  }

  async setTabConfig(id: string, key: string, value: unknown): Promise<SpaceRecord | null> {
    await this.write("space:config", id, { id, key, value: value ?? null, at: now() });
    return this.shown(id);
  }

  async editTasks(id: string, edits: TaskEdit[]): Promise<SpaceRecord | null> {
    if (edits.length === 0) return this.space(id);
    await this.write("space:tasks", id, { id, edits });
    return this.shown(id);
  }

  async removeTab(id: string, tabId: string): Promise<SpaceRecord | null> {
    await this.write("space:remove-tab", id, { id, tab: tabId, at: now() });
    return this.shown(id);
  }

  async reorderSpaces(ids: string[]): Promise<SpaceRecord[]> {
    await this.write("space:order", null, { ids, at: now() });
    return this.shownAll();
  }

  async deleteSpace(id: string): Promise<void> {
    const name = this.#nameOf(id);
    this.forget(id);
    await this.write("space:delete", id, { id }, name);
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
