// What the workspace keeps in memory while it is shown: the sidebar's list of Spaces, the
// open Space views, and tabs asked for in a Space whose view is not mounted yet.

import { Value } from "../../lib/observable.ts";
import { sortSpaces } from "../../data/spaces/space-order.ts";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import type { TabRef } from "../../data/spaces/tabs.ts";

/** What a mounted Space view offers the sidebar. */
export interface SpaceViewHandle {
  openTab(tab: TabRef): void;
  openManage(): void;
}

export type SpaceList =
  { state: "loading" } | { state: "failed" } | { state: "ready"; spaces: SpaceRecord[] };

export class WorkspaceState {
  readonly source: SpaceSource;
  readonly list = new Value<SpaceList>({ state: "loading" });
  readonly views = new Map<string, SpaceViewHandle>();
  /** Tabs to open in a Space once its view loads. */
  readonly pendingOpen = new Map<string, TabRef>();
  /** Spaces whose Manage Space dialog opens once their view loads. */
  readonly pendingManage = new Set<string>();
  #changed: Set<string> | null = new Set();
  #refreshing = false;
  /** Counts the reloads started and the lists shown, so an answer read before them is not shown. */
  #loads = 0;
  #shown = 0;
  /** Changes made here whose writes have not landed in the source yet. */
  readonly #writes = new Set<Promise<unknown>>();

  constructor(source: SpaceSource) {
    this.source = source;
  }

  /** Follows the source's changes until the answer is called. */
  start(): () => void {
    void this.reload();
    return this.source.subscribe((ids) => this.#refresh(ids));
  }

  async reload(): Promise<void> {
    const load = ++this.#loads;
    try {
      const spaces = await this.#freshRead(() => this.source.spaces(), load);
      if (spaces) this.#show(spaces);
    } catch (error) {
      console.warn("Could not load the Spaces:", error);
      if (load === this.#loads && this.list.get().state !== "ready") {
        this.list.set({ state: "failed" });
      }
    }
  }

  /**
   * Reads again while something newer was shown meanwhile, so a slow answer never undoes a
   * newer order or edit; undefined when a reload started since will answer instead.
   */
  async #freshRead<T>(read: () => Promise<T>, load = this.#loads): Promise<T | undefined> {
    for (;;) {
      const shown = this.#shown;
      const answer = await read();
      while (this.#writes.size > 0) await Promise.allSettled([...this.#writes]);
      if (load !== this.#loads) return undefined;
      if (shown === this.#shown) return answer;
    }
  }

  /**
   * Shows a change made here at once and writes it; until the write lands, what the source
   * answers may still lack it, so such answers are read again.
   */
  async change<T>(show: () => void, write: () => Promise<T>): Promise<T> {
    show();
    const written = write();
    this.#writes.add(written);
    try {
      return await written;
    } finally {
      this.#writes.delete(written);
      this.#shown++;
    }
  }

  #show(spaces: SpaceRecord[]): void {
    this.#shown++;
    this.list.set({ state: "ready", spaces });
  }

  /** Re-reads the Spaces that changed, once per burst of changes. */
  #refresh(ids: ReadonlySet<string> | null): void {
    if (ids === null) this.#changed = null;
    else if (this.#changed) for (const id of ids) this.#changed.add(id);
    if (this.#refreshing) return;
    this.#refreshing = true;
    queueMicrotask(async () => {
      const changed = this.#changed;
      this.#changed = new Set();
      this.#refreshing = false;
      if (changed === null || this.list.get().state !== "ready") {
        await this.reload();
        return;
      }
      for (const id of changed) {
        try {
          const space = await this.#freshRead(() => this.source.space(id));
          // An open Space's view reads the same change and shows its copy here, with the tab
          // changes it has not saved yet; the source's copy would undo them in the sidebar.
          if (space && !this.views.has(id)) this.put(space);
          else if (space === null) this.drop(id);
        } catch (error) {
          console.warn("Could not read a changed Space:", error);
        }
      }
    });
  }

  #spaces(): SpaceRecord[] {
    const list = this.list.get();
    return list.state === "ready" ? list.spaces : [];
  }

  /** Shows this copy of a Space in the list, in its place. */
  put(space: SpaceRecord): void {
    const others = this.#spaces().filter((held) => held.id !== space.id);
    this.#show(sortSpaces([...others, space]));
  }

  drop(id: string): void {
    const spaces = this.#spaces();
    if (!spaces.some((held) => held.id === id)) return;
    this.#show(spaces.filter((held) => held.id !== id));
  }

  /** Shows the Spaces in this order at once. */
  arrange(spaces: SpaceRecord[]): void {
    this.#show(spaces);
  }
}
