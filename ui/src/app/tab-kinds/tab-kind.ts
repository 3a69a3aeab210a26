// What a kind of tab brings to the workspace. Each kind lives in its own folder of the app and
// is listed in the registry; the workspace knows tabs only through it.

import type { ComponentType } from "react";
import type { IconProps } from "../icons/icons.tsx";
import type { SpaceSource } from "../../data/spaces/space-source.ts";
import type { ItemKind, TabRef } from "../../data/spaces/tabs.ts";

/** What the Space view gives a tab's content. */
export interface TabContentProps {
  spaceId: string;
  tab: TabRef;
  /** The tab's saved config, for built-in tabs. */
  config: unknown;
  onConfigChange(value: unknown): void;
  active: boolean;
  openItem(kind: ItemKind, id: string, label: string): void;
}

/** A built-in tab, known by its id in the Space record. */
export interface TabKind {
  id: string;
  /** The label the tab is added with. */
  label: string;
  Icon: ComponentType<IconProps>;
  /** What the tab shows; null while its content is still to come (an empty area). */
  Content: ComponentType<TabContentProps> | null;
  /** The words for what the service counts in it, one and many; absent when it counts nothing. */
  counted?: readonly [string, string];
  /**
   * Sends a change of the tab's config, or answers null when there is nothing to send.
   * Without it the whole new config is set.
   */
  sendConfig?(
    source: SpaceSource,
    spaceId: string,
    before: unknown,
    after: unknown,
  ): Promise<unknown> | null;
}

/** The tabs of an opened note or file. */
export interface ItemTabKind {
  kind: ItemKind;
  Icon: ComponentType<IconProps>;
  /** What the tab shows; null while its content is still to come (an empty area). */
  Content: ComponentType<TabContentProps> | null;
  /** The label shown for an item without a name. */
  untitled?: string;
}
