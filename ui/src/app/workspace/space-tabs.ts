// What the Space view does to its tabs: opening, closing and reconciling with a copy made
// elsewhere. Pure functions of the pane tree and the closed list.

import {
  activateTab,
  allLeaves,
  allTabs,
  appendTab,
  findLeafWithTab,
  findNode,
  firstLeaf,
  insertItemTab,
  newNodeId,
  relabelTab,
  removeTab,
  type PaneNode,
} from "../../data/spaces/pane-tree.ts";
import {
  isBuiltInTab,
  itemKindOf,
  ITEMS_TAB,
  type ItemKind,
  type TabRef,
} from "../../data/spaces/tabs.ts";

export interface TabState {
  layout: PaneNode | null;
  closed_tabs: TabRef[];
}

const MEMORY_LENGTH = 50;

/** Each leaf's recently shown tabs, so closing the shown tab goes back to the one before. */
export class ActivationMemory {
  readonly #byLeaf = new Map<string, string[]>();

  note(leafId: string, tabId: string): void {
    const seen = (this.#byLeaf.get(leafId) ?? []).filter((id) => id !== tabId);
    seen.push(tabId);
    this.#byLeaf.set(leafId, seen.slice(-MEMORY_LENGTH));
  }

  /** The most recently shown tab of the leaf among `present`, if any. */
  latest(leafId: string, present: readonly TabRef[]): string | null {
    const seen = this.#byLeaf.get(leafId) ?? [];
    for (let i = seen.length - 1; i >= 0; i -= 1) {
      if (present.some((tab) => tab.id === seen[i])) return seen[i] as string;
    }
    return null;
  }

  /** Notes every leaf's shown tab, e.g. after a tree arrives. */
  noteShown(tree: PaneNode | null): void {
    for (const leaf of allLeaves(tree)) {
      const seen = this.#byLeaf.get(leaf.id);
      if (seen?.[seen.length - 1] !== leaf.activeTab) this.note(leaf.id, leaf.activeTab);
    }
  }
}

/** The leaf new tabs go to: the active one while it exists, else the first. */
function targetLeaf(layout: PaneNode | null, activeLeafId: string | null) {
  const active = activeLeafId ? findNode(layout, activeLeafId) : null;
  return active?.type === "leaf" ? active : firstLeaf(layout);
}

function withoutClosed(closed: TabRef[], tabId: string): TabRef[] {
  return closed.some((tab) => tab.id === tabId) ? closed.filter((tab) => tab.id !== tabId) : closed;
}

/** Shows a built-in tab: where it is, else added to the active leaf, else as a new tree. */
export function openBuiltIn(state: TabState, tab: TabRef, activeLeafId: string | null): TabState {
  const closed_tabs = withoutClosed(state.closed_tabs, tab.id);
  const holder = findLeafWithTab(state.layout, tab.id);
  if (holder) return { layout: activateTab(state.layout, holder.id, tab.id), closed_tabs };
  const target = targetLeaf(state.layout, activeLeafId);
  const layout = target
    ? appendTab(state.layout, target.id, tab)
    : { type: "leaf" as const, id: newNodeId(), tabs: [tab], activeTab: tab.id };
  return { layout, closed_tabs };
}

/** Shows an opened note or file: where it is, else next to Notes, else in the active leaf. */
export function openItem(state: TabState, tab: TabRef, activeLeafId: string | null): TabState {
  const holder = findLeafWithTab(state.layout, tab.id);
  if (holder) return { ...state, layout: activateTab(state.layout, holder.id, tab.id) };
  const target = findLeafWithTab(state.layout, ITEMS_TAB) ?? targetLeaf(state.layout, activeLeafId);
  const layout = target
    ? insertItemTab(state.layout, target.id, tab)
    : { type: "leaf" as const, id: newNodeId(), tabs: [tab], activeTab: tab.id };
  return { ...state, layout };
}

/**
 * Takes a tab out of the tree; a built-in tab joins the closed list. A leaf whose shown tab
 * went shows the tab it showed most recently before.
 */
export function closeTab(state: TabState, tabId: string, memory: ActivationMemory): TabState {
  const holder = findLeafWithTab(state.layout, tabId);
  if (!holder) return state;
  let layout = removeTab(state.layout, tabId);
  if (holder.activeTab === tabId) layout = showRemembered(layout, holder.id, memory);
  const tab = holder.tabs.find((held) => held.id === tabId) as TabRef;
  const closed_tabs =
    isBuiltInTab(tabId) && !state.closed_tabs.some((held) => held.id === tabId)
      ? [...state.closed_tabs, tab]
      : state.closed_tabs;
  return { layout, closed_tabs };
}

/** The leaf shows the tab it showed most recently among those it still holds. */
export function showRemembered(
  layout: PaneNode | null,
  leafId: string,
  memory: ActivationMemory,
): PaneNode | null {
  const leaf = findNode(layout, leafId);
  if (leaf?.type !== "leaf") return layout;
  const remembered = memory.latest(leafId, leaf.tabs);
  return remembered ? activateTab(layout, leafId, remembered) : layout;
}

/** Takes a tab out of the Space altogether: out of the tree and the closed list. */
export function dropTab(state: TabState, tabId: string): TabState {
  return {
    layout: removeTab(state.layout, tabId),
    closed_tabs: withoutClosed(state.closed_tabs, tabId),
  };
}

function builtInIds(state: TabState): Set<string> {
  return new Set(
    [...allTabs(state.layout), ...state.closed_tabs].map((tab) => tab.id).filter(isBuiltInTab),
  );
}

/**
 * Follows the built-in tabs that a newer copy removed or added compared with the copy
 * before it, keeping the local arrangement otherwise: a removed tab leaves, a new one that
 * is nowhere here joins the closed list.
 */
export function reconcileBuiltInTabs(
  local: TabState,
  previous: TabState,
  incoming: TabState,
): TabState {
  const before = builtInIds(previous);
  const after = builtInIds(incoming);
  let state = local;
  for (const id of before) {
    if (!after.has(id)) state = dropTab(state, id);
  }
  const here = builtInIds(state);
  for (const tab of [...allTabs(incoming.layout), ...incoming.closed_tabs]) {
    if (after.has(tab.id) && !before.has(tab.id) && !here.has(tab.id)) {
      state = { ...state, closed_tabs: [...state.closed_tabs, tab] };
      here.add(tab.id);
    }
  }
  return state;
}

/** An item tab whose item changed: relabelled, or closed when the item is gone (null). */
export function followItem(
  state: TabState,
  tabId: string,
  label: string | null,
  memory: ActivationMemory,
): TabState {
  if (label === null) return closeTab(state, tabId, memory);
  const layout = relabelTab(state.layout, tabId, label);
  return layout === state.layout ? state : { ...state, layout };
}

/**
 * The open item tabs of one kind brought in line with the items that exist, read while the
 * tabs in `checked` were open: those of items no longer there close, the others take the
 * items' labels. Tabs opened since the read are left alone.
 */
export function followItems(
  state: TabState,
  kind: ItemKind,
  labels: ReadonlyMap<string, string>,
  checked: ReadonlySet<string>,
  memory: ActivationMemory,
): TabState {
  let next = state;
  for (const tab of allTabs(state.layout)) {
    if (itemKindOf(tab.id) !== kind || !checked.has(tab.id)) continue;
    const label = labels.get(tab.id.slice(kind.length + 1));
    next = followItem(next, tab.id, label ?? null, memory);
  }
  return next;
}

/** The item tabs of one kind open now. */
export function openItemTabs(state: TabState, kind: ItemKind): Set<string> {
  return new Set(
    allTabs(state.layout)
      .map((tab) => tab.id)
      .filter((id) => itemKindOf(id) === kind),
  );
}
