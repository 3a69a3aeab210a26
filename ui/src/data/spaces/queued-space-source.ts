// Spaces through the local copy: reads show the waiting changes, and every operation waits in
// the outbox, so the workspace works offline. While the copy is not filled the service is
// called directly, and what it answers is kept in the copy; a change held meanwhile because the
// service could not be reached goes into the outbox once the copy is filled.

import { changed } from "../store/change-set.ts";
import { cachedReader } from "../store/read-cache.ts";
import type { Attempt } from "./held-changes.ts";
import { placedBy } from "./space-overlay.ts";
import type { SpaceQueue } from "./space-queue.ts";
import type { SpaceRecord } from "./space-record.ts";
import { ServiceSpaceSource, type ServiceSpaceOptions, type SpaceService } from "./space-source.ts";

export class QueuedSpaceSource extends ServiceSpaceSource {
  readonly #queue: SpaceQueue;
  readonly #stopListening: () => void;

  constructor(
    queue: SpaceQueue,
    service: SpaceService,
    options: Omit<ServiceSpaceOptions, "read"> = {},
  ) {
    super(service, { ...options, read: cachedReader(queue.copy) });
    this.#queue = queue;
    this.#stopListening = queue.copy.onChange((change) => {
      if (change.filled) void this.retryUnreachable();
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

  /** Queues the change; while the copy does not take it, the service is called directly. */
  protected override async deliver(attempt: Attempt, spaceName: string | null): Promise<void> {
    const { kind, spaceId, body } = attempt;
    if (!(await this.#queue.queueSpace(kind, spaceId, body))) {
      await this.send(attempt, spaceName);
      return;
    }
    this.changed(spaceId === null ? null : new Set([spaceId]));
  }

  // Without a filled copy the service's answer, kept when it came, is what there is to show.
  protected override shown(id: string): Promise<SpaceRecord | null> {
    return this.#queue.copy.isFilled ? this.space(id) : super.shown(id);
  }

  protected override shownAll(): Promise<SpaceRecord[]> {
    return this.#queue.copy.isFilled ? this.spaces() : super.shownAll();
  }

  override async spaces(): Promise<SpaceRecord[]> {
    const shown = await this.#queue.spaces();
    if (!shown) return super.spaces();
    return this.withHeld(shown.map((record) => this.keep(record)));
  }

  override async space(id: string): Promise<SpaceRecord | null> {
    const [shown, order] = await Promise.all([this.#queue.space(id), this.#queue.waitingOrder()]);
    if (shown === undefined) return super.space(id);
    if (shown === null) {
      this.forget(id);
      return null;
    }
    return this.oneWithHeld(this.keep(placedBy(shown, order)));
  }
}
