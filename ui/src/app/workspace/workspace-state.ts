// What the workspace keeps in memory while it is shown: the sidebar's list of Spaces, the
// open Space views, and tabs asked for in a Space whose view is not mounted yet.

import { Value } from "../../lib/observable.ts";
import { sortSpaces } from "./space-order.ts";
import type { SpaceRecord } from "./space-record.ts";
import type { SpaceSource } from "./space-source.ts";
import type { TabRef } from "./tabs.ts";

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

  constructor(source: SpaceSource) {
    this.source = source;
  }

  /** Follows the source's changes until the answer is called. */
  start(): () => void {
    void this.reload();
    return this.source.subscribe((ids) => this.#refresh(ids));
  }

  async reload(): Promise<void> {
    try {
      this.list.set({ state: "ready", spaces: await this.source.spaces() });
    } catch (error) {
      console.warn("Could not load the Spaces:", error);
      if (this.list.get().state !== "ready") this.list.set({ state: "failed" });
    }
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
          const space = await this.source.space(id);
          if (space) this.put(space);
          else this.drop(id);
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
    this.list.set({ state: "ready", spaces: sortSpaces([...others, space]) });
  }

  drop(id: string): void {
    const spaces = this.#spaces();
    if (!spaces.some((held) => held.id === id)) return;
    this.list.set({ state: "ready", spaces: spaces.filter((held) => held.id !== id) });
  }

  /** Shows the Spaces in this order at once. */
  arrange(spaces: SpaceRecord[]): void {
    this.list.set({ state: "ready", spaces });
  }
}
