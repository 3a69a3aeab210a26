// The pane tree of a Space: leaves of tabs inside row and column splits. Every operation is
// pure and answers the same tree when nothing changed, so views can compare by identity.

import { ITEMS_TAB, itemKindOf, type TabRef } from "./tabs.ts";

export interface PaneLeaf {
  type: "leaf";
  id: string;
  tabs: TabRef[];
  activeTab: string;
}

export interface PaneSplit {
  type: "split";
  id: string;
  direction: "row" | "column";
  children: PaneNode[];
  /** One positive weight per child; absent means equal. */
  sizes?: number[];
}

export type PaneNode = PaneLeaf | PaneSplit;

export type Side = "left" | "right" | "top" | "bottom";

/** The smallest share of a split a child can be resized to. */
export const MIN_SHARE = 0.05;

/** The calendar used to live in the tab tree; it has its own place now. */
const RETIRED_TAB = "calendar";

export function newNodeId(): string {
  return `n-${crypto.randomUUID()}`;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Repairs a stored tree: node ids made unique, each tab kept once (the first), no empty
 * leaves, an active tab that exists, no split with fewer than two children. Anything that
 * is not a node is dropped; an empty tree is null.
 */
export function normaliseLayout(stored: unknown): PaneNode | null {
  const nodeIds = new Set<string>();
  const tabIds = new Set<string>();

  const uniqueId = (id: unknown): string => {
    let kept = typeof id === "string" && id !== "" ? id : newNodeId();
    if (nodeIds.has(kept)) kept = newNodeId();
    nodeIds.add(kept);
    return kept;
  };

  const visit = (node: unknown): PaneNode | null => {
    if (!isObject(node)) return null;
    if (node["type"] === "leaf") {
      const tabs: TabRef[] = [];
      for (const tab of Array.isArray(node["tabs"]) ? node["tabs"] : []) {
        if (!isObject(tab) || typeof tab["id"] !== "string" || tab["id"] === "") continue;
        const id = tab["id"];
        if (id === RETIRED_TAB || tabIds.has(id)) continue;
        tabIds.add(id);
        tabs.push({ id, label: typeof tab["label"] === "string" ? tab["label"] : "" });
      }
      const last = tabs[tabs.length - 1];
      if (!last) return null;
      const active = tabs.some((tab) => tab.id === node["activeTab"])
        ? (node["activeTab"] as string)
        : last.id;
      return { type: "leaf", id: uniqueId(node["id"]), tabs, activeTab: active };
    }
    if (node["type"] === "split") {
      const id = uniqueId(node["id"]);
      const stored = Array.isArray(node["children"]) ? node["children"] : [];
      const weights = Array.isArray(node["sizes"]) ? node["sizes"] : null;
      const validWeights =
        weights !== null &&
        weights.length === stored.length &&
        weights.every((w) => typeof w === "number" && Number.isFinite(w) && w > 0);
      const children: PaneNode[] = [];
      const sizes: number[] = [];
      stored.forEach((child, i) => {
        const kept = visit(child);
        if (!kept) return;
        children.push(kept);
        if (validWeights) sizes.push(weights[i] as number);
      });
      if (children.length === 0) return null;
      if (children.length === 1) return children[0] as PaneNode;
      const direction = node["direction"] === "column" ? "column" : "row";
      const split: PaneSplit = { type: "split", id, direction, children };
      if (validWeights) split.sizes = sizes;
      return split;
    }
    return null;
  };

  return visit(stored);
}

// Lookups

export function allLeaves(tree: PaneNode | null): PaneLeaf[] {
  if (!tree) return [];
  if (tree.type === "leaf") return [tree];
  return tree.children.flatMap(allLeaves);
}

/** Every tab, depth-first. */
export function allTabs(tree: PaneNode | null): TabRef[] {
  return allLeaves(tree).flatMap((leaf) => leaf.tabs);
}

export function findLeafWithTab(tree: PaneNode | null, tabId: string): PaneLeaf | null {
  return allLeaves(tree).find((leaf) => leaf.tabs.some((tab) => tab.id === tabId)) ?? null;
}

export function findNode(tree: PaneNode | null, id: string): PaneNode | null {
  if (!tree) return null;
  if (tree.id === id) return tree;
  if (tree.type === "leaf") return null;
  for (const child of tree.children) {
    const found = findNode(child, id);
    if (found) return found;
  }
  return null;
}

export function firstLeaf(tree: PaneNode | null): PaneLeaf | null {
  if (!tree) return null;
  return tree.type === "leaf" ? tree : firstLeaf(tree.children[0] ?? null);
}

/** The leaf in the window's top-right corner: last child of rows, first child of columns. */
export function topRightLeaf(tree: PaneNode | null): PaneLeaf | null {
  if (!tree) return null;
  if (tree.type === "leaf") return tree;
  const next =
    tree.direction === "row" ? tree.children[tree.children.length - 1] : tree.children[0];
  return topRightLeaf(next ?? null);
}

// Changes

/** Replaces the node with id `id` by what `change` makes of it; the same tree when unchanged. */
function mapNode(tree: PaneNode, id: string, change: (node: PaneNode) => PaneNode): PaneNode {
  if (tree.id === id) return change(tree);
  if (tree.type === "leaf") return tree;
  let changed = false;
  const children = tree.children.map((child) => {
    const next = mapNode(child, id, change);
    if (next !== child) changed = true;
    return next;
  });
  return changed ? { ...tree, children } : tree;
}

function mapLeaf(
  tree: PaneNode | null,
  leafId: string,
  change: (leaf: PaneLeaf) => PaneLeaf,
): PaneNode | null {
  if (!tree) return tree;
  return mapNode(tree, leafId, (node) => (node.type === "leaf" ? change(node) : node));
}

export function activateTab(tree: PaneNode | null, leafId: string, tabId: string) {
  return mapLeaf(tree, leafId, (leaf) =>
    leaf.activeTab !== tabId && leaf.tabs.some((tab) => tab.id === tabId)
      ? { ...leaf, activeTab: tabId }
      : leaf,
  );
}

/** Puts an opened note or file right after Notes and the items already following it, and shows it. */
export function insertItemTab(tree: PaneNode | null, leafId: string, tab: TabRef) {
  return mapLeaf(tree, leafId, (leaf) => {
    if (leaf.tabs.some((held) => held.id === tab.id)) return leaf;
    const notes = leaf.tabs.findIndex((held) => held.id === ITEMS_TAB);
    let at = leaf.tabs.length;
    if (notes >= 0) {
      at = notes + 1;
      while (at < leaf.tabs.length && itemKindOf((leaf.tabs[at] as TabRef).id) !== null) at += 1;
    }
    const tabs = [...leaf.tabs.slice(0, at), tab, ...leaf.tabs.slice(at)];
    return { ...leaf, tabs, activeTab: tab.id };
  });
}

/** Appends a tab to a leaf and shows it. */
export function appendTab(tree: PaneNode | null, leafId: string, tab: TabRef) {
  return mapLeaf(tree, leafId, (leaf) =>
    leaf.tabs.some((held) => held.id === tab.id)
      ? leaf
      : { ...leaf, tabs: [...leaf.tabs, tab], activeTab: tab.id },
  );
}

export function relabelTab(tree: PaneNode | null, tabId: string, label: string) {
  const leaf = findLeafWithTab(tree, tabId);
  if (!leaf) return tree;
  return mapLeaf(tree, leaf.id, (held) => {
    if (!held.tabs.some((tab) => tab.id === tabId && tab.label !== label)) return held;
    return { ...held, tabs: held.tabs.map((tab) => (tab.id === tabId ? { ...tab, label } : tab)) };
  });
}

/** Takes a tab out of one leaf; the leaf then shows its last tab when the tab was showing. */
function takeOut(tree: PaneNode | null, leafId: string, tabId: string): PaneNode | null {
  return mapLeaf(tree, leafId, (leaf) => {
    const tabs = leaf.tabs.filter((tab) => tab.id !== tabId);
    const last = tabs[tabs.length - 1]?.id ?? "";
    return { ...leaf, tabs, activeTab: leaf.activeTab === tabId ? last : leaf.activeTab };
  });
}

/** Drops the tab; its leaf then shows its last tab, and what became empty collapses. */
export function removeTab(tree: PaneNode | null, tabId: string): PaneNode | null {
  const leaf = findLeafWithTab(tree, tabId);
  if (!leaf) return tree;
  return collapse(takeOut(tree, leaf.id, tabId));
}

/** Drops empty leaves and splits, and replaces single-child splits by their child. */
function collapse(tree: PaneNode | null): PaneNode | null {
  if (!tree) return null;
  if (tree.type === "leaf") return tree.tabs.length > 0 ? tree : null;
  const children: PaneNode[] = [];
  const sizes: number[] = [];
  let changed = false;
  tree.children.forEach((child, i) => {
    const kept = collapse(child);
    if (kept !== child) changed = true;
    if (!kept) return;
    children.push(kept);
    sizes.push(tree.sizes?.[i] ?? 1);
  });
  if (children.length === 0) return null;
  if (children.length === 1) return children[0] as PaneNode;
  if (!changed) return tree;
  const split: PaneSplit = { ...tree, children };
  if (tree.sizes) split.sizes = sizes;
  else delete split.sizes;
  return split;
}

/** Replaces leaf `leafId` by a split of it and a new leaf holding only `tab`. */
export function splitLeaf(
  tree: PaneNode | null,
  leafId: string,
  side: Side,
  tab: TabRef,
  newId: () => string = newNodeId,
): PaneNode | null {
  if (!tree) return tree;
  return mapNode(tree, leafId, (node) => {
    if (node.type !== "leaf") return node;
    const added: PaneLeaf = { type: "leaf", id: newId(), tabs: [tab], activeTab: tab.id };
    const before = side === "left" || side === "top";
    return {
      type: "split",
      id: newId(),
      direction: side === "left" || side === "right" ? "row" : "column",
      children: before ? [added, node] : [node, added],
      sizes: [1, 1],
    };
  });
}

export function setSizes(tree: PaneNode | null, splitId: string, sizes: number[]) {
  if (!tree) return tree;
  return mapNode(tree, splitId, (node) =>
    node.type === "split" && node.children.length === sizes.length ? { ...node, sizes } : node,
  );
}

/**
 * Moves a tab to position `index` of leaf `leafId`'s bar and shows it there. Within its own
 * leaf, an index past the tab's old place counts as if the tab were already taken out.
 */
export function moveTabToBar(
  tree: PaneNode | null,
  tabId: string,
  leafId: string,
  index: number,
): PaneNode | null {
  const source = findLeafWithTab(tree, tabId);
  const target = findNode(tree, leafId);
  if (!tree || !source || !target || target.type !== "leaf") return tree;
  const tab = source.tabs.find((held) => held.id === tabId) as TabRef;
  if (source.id === leafId) {
    const from = source.tabs.indexOf(tab);
    const to = Math.min(Math.max(index > from ? index - 1 : index, 0), source.tabs.length - 1);
    if (to === from) return activateTab(tree, leafId, tabId);
    const tabs = source.tabs.filter((held) => held !== tab);
    tabs.splice(to, 0, tab);
    return mapLeaf(tree, leafId, (leaf) => ({ ...leaf, tabs, activeTab: tabId }));
  }
  const placed = mapLeaf(tree, leafId, (leaf) => {
    const at = Math.min(Math.max(index, 0), leaf.tabs.length);
    const tabs = [...leaf.tabs.slice(0, at), tab, ...leaf.tabs.slice(at)];
    return { ...leaf, tabs, activeTab: tabId };
  });
  // Out of the source leaf only, not out of the place it was just put.
  return collapse(takeOut(placed, source.id, tabId));
}

/** Whether dropping the tab on an edge of leaf `leafId` would change anything. */
export function canSplitWith(tree: PaneNode | null, tabId: string, leafId: string): boolean {
  const source = findLeafWithTab(tree, tabId);
  const target = findNode(tree, leafId);
  if (!source || !target || target.type !== "leaf") return false;
  return source.id !== leafId || source.tabs.length > 1;
}

/** Moves a tab alone into a new leaf on one side of leaf `leafId`. */
export function moveTabToEdge(
  tree: PaneNode | null,
  tabId: string,
  leafId: string,
  side: Side,
  newId: () => string = newNodeId,
): PaneNode | null {
  if (!canSplitWith(tree, tabId, leafId)) return tree;
  const tab = findLeafWithTab(tree, tabId)?.tabs.find((held) => held.id === tabId) as TabRef;
  return splitLeaf(removeTab(tree, tabId), leafId, side, tab, newId);
}

/**
 * New weights after dragging the divider between children `index` and `index + 1` by
 * `deltaPx` in a container `containerPx` long: the weight moves from one to the other, and
 * neither goes below the minimum share of the total.
 */
export function resizeWeights(
  sizes: readonly number[],
  index: number,
  deltaPx: number,
  containerPx: number,
): number[] {
  const a = sizes[index];
  const b = sizes[index + 1];
  if (a === undefined || b === undefined || containerPx <= 0) return [...sizes];
  const total = sizes.reduce((sum, w) => sum + w, 0);
  const least = total * MIN_SHARE;
  let delta = (deltaPx / containerPx) * total;
  delta = Math.min(delta, b - least);
  delta = Math.max(delta, least - a);
  // When both are already under the minimum neither may shrink further.
  if ((delta > 0 && b <= least) || (delta < 0 && a <= least)) delta = 0;
  const next = [...sizes];
  next[index] = a + delta;
  next[index + 1] = b - delta;
  return next;
}
