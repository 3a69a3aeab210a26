// Spaces through the local copy: reads show the waiting changes, and every operation waits in
// the outbox, so the workspace works offline. While the copy is not filled the service is
// called directly, and what it answers is kept in the copy.

import { changed } from "../store/change-set.ts";
import { cachedReader } from "../store/read-cache.ts";
import type { Body } from "../sync/outbox.ts";
import { placedBy } from "./space-overlay.ts";
import type { SpaceQueue } from "./space-queue.ts";
import type { TaskEdit } from "./task-edits.ts";
import { sortSpaces } from "./space-order.ts";
import type { SpaceRecord, TabFields } from "./space-record.ts";
import { ServiceSpaceSource, type SpaceService } from "./space-source.ts";

const now = () => new Date().toISOString();

export class QueuedSpaceSource extends ServiceSpaceSource {
  readonly #queue: SpaceQueue;
  readonly #stopListening: () => void;

  constructor(queue: SpaceQueue, service: SpaceService) {
    super(service, { read: cachedReader(queue.copy) });
    this.#queue = queue;
    this.#stopListening = queue.copy.onChange((change) => {
      if (change.filled || change.wiped) this.changed(null);
      else if (changed(change, "spaceRows").size > 0) {
        this.changed(new Set(changed(change, "spaceRows")));
      }
    });
  }

  /** Stops following the copy's announcements. */
  close(): void {
    this.#stopListening();
  }

  protected override async took(records: readonly unknown[]): Promise<void> {
    await this.#queue.saveSpaces(records);
  }

  protected override async lost(id: string): Promise<void> {
    await this.#queue.deleteSpaces([id]);
  }

  override async spaces(): Promise<SpaceRecord[]> {
    const shown = await this.#queue.spaces();
    if (!shown) return super.spaces();
    return sortSpaces(shown.map((record) => this.keep(record)));
  }

  override async space(id: string): Promise<SpaceRecord | null> {
    const [shown, order] = await Promise.all([this.#queue.space(id), this.#queue.waitingOrder()]);
    if (shown === undefined) return super.space(id);
    if (shown === null) {
      this.forget(id);
      return null;
    }
    return this.keep(placedBy(shown, order));
  }

  /** Queues a change and tells the listeners; false when the caller must call the service. */
  async #queued(kind: string, id: string | null, body: Body): Promise<boolean> {
    const queued = await this.#queue.queueSpace(kind, id, body);
    if (queued) this.changed(id === null ? null : new Set([id]));
    return queued;
  }

  override async createSpace(name: string): Promise<SpaceRecord> {
    const id = crypto.randomUUID();
    if (!(await this.#queued("space:create", id, { id, name, at: now() }))) {
      return super.createSpace(name);
    }
    const space = await this.space(id);
    if (!space) throw new Error("The new Space could not be read back.");
    return space;
  }

  override async renameSpace(id: string, name: string): Promise<SpaceRecord | null> {
    const body = { id, part: "name", fields: { name }, at: now() };
    if (!(await this.#queued("space:fields", id, body))) return super.renameSpace(id, name);
    return this.space(id);
  }

  override async saveTabs(id: string, fields: TabFields): Promise<SpaceRecord | null> {
    const body = { id, part: "tabs", fields, at: now() };
    if (!(await this.#queued("space:fields", id, body))) return super.saveTabs(id, fields);
    return this.space(id);
  }

  override async setTabConfig(id: string, key: string, value: unknown) {
    const body = { id, key, value: value ?? null, at: now() };
    if (!(await this.#queued("space:config", id, body))) return super.setTabConfig(id, key, value);
    return this.space(id);
  }

  override async editTasks(id: string, edits: TaskEdit[]): Promise<SpaceRecord | null> {
    if (edits.length === 0) return this.space(id);
    if (!(await this.#queued("space:tasks", id, { id, edits }))) return super.editTasks(id, edits);
    return this.space(id);
  }

  override async removeTab(id: string, tabId: string): Promise<SpaceRecord | null> {
    const body = { id, tab: tabId, at: now() };
    if (!(await this.#queued("space:remove-tab", id, body))) return super.removeTab(id, tabId);
    return this.space(id);
  }

  override async reorderSpaces(ids: string[]): Promise<SpaceRecord[]> {
    if (!(await this.#queued("space:order", null, { ids, at: now() }))) {
      return super.reorderSpaces(ids);
    }
    return this.spaces();
  }

  override async deleteSpace(id: string): Promise<void> {
    this.forget(id);
    if (!(await this.#queued("space:delete", id, { id }))) await super.deleteSpace(id);
  }
}
