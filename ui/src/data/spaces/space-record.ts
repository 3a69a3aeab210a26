// The Space record as the workspace reads and edits it.

import { allTabs, normaliseLayout, type PaneNode } from "./pane-tree.ts";
import { itemKindOf, type TabRef } from "./tabs.ts";

export interface SpaceRecord {
  id: string;
  name: string;
  layout: PaneNode | null;
  /** The tablet edition's arrangement: never shown here, only carried. */
  ipad_layout: unknown;
  ipad_closed_tabs: unknown[];
  space_configs: Record<string, unknown>;
  closed_tabs: TabRef[];
  position: number | null;
  created_at: string;
  updated_at: string | null;
}

/** The fields a layout save writes. */
export interface TabFields {
  layout: PaneNode | null;
  closed_tabs?: TabRef[];
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Tab refs of a stored list; anything else in it is dropped. */
function readTabRefs(value: unknown): TabRef[] {
  if (!Array.isArray(value)) return [];
  const refs: TabRef[] = [];
  for (const entry of value) {
    if (isObject(entry) && typeof entry["id"] === "string" && entry["id"] !== "") {
      refs.push({
        id: entry["id"],
        label: typeof entry["label"] === "string" ? entry["label"] : "",
      });
    }
  }
  return refs;
}

/** Closed built-in tabs, once each, and none that is open in the layout. */
function closedTabs(value: unknown, layout: PaneNode | null): TabRef[] {
  const seen = new Set(allTabs(layout).map((tab) => tab.id));
  return readTabRefs(value).filter((tab) => {
    if (itemKindOf(tab.id) !== null || seen.has(tab.id)) return false;
    seen.add(tab.id);
    return true;
  });
}

/**
 * A Space from the service or the local store, checked member by member and with its
 * layout repaired. Null when it has no id.
 */
export function readSpace(value: unknown): SpaceRecord | null {
  if (!isObject(value) || typeof value["id"] !== "string" || value["id"] === "") return null;
  const text = (key: string) => (typeof value[key] === "string" ? (value[key] as string) : "");
  const position = value["position"];
  const layout = normaliseLayout(value["layout"]);
  return {
    id: value["id"],
    name: text("name"),
    layout,
    ipad_layout: value["ipad_layout"] ?? null,
    ipad_closed_tabs: Array.isArray(value["ipad_closed_tabs"]) ? value["ipad_closed_tabs"] : [],
    space_configs: isObject(value["space_configs"]) ? { ...value["space_configs"] } : {},
    closed_tabs: closedTabs(value["closed_tabs"], layout),
    position: typeof position === "number" && Number.isInteger(position) ? position : null,
    created_at: text("created_at"),
    updated_at: typeof value["updated_at"] === "string" ? value["updated_at"] : null,
  };
}
