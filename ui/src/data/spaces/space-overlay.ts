// How waiting Space changes show before the service has them, and how a new change folds into
// the ones already waiting for the same Space.

import { findLeafWithTab, normaliseLayout, removeTab } from "./pane-tree.ts";
import { orderSpaces, sortSpaces } from "./space-order.ts";
import { defaultLayout } from "./tabs.ts";
import type { ServiceRecord } from "../api/client.ts";
import type { Body } from "../sync/outbox.ts";

export const SPACE_KINDS = [
  "space:create",
  "space:fields",
  "space:config",
  "space:tasks",
  "space:remove-tab",
  "space:order",
  "space:delete",
] as const;

export type SpaceKind = (typeof SPACE_KINDS)[number];

export function isSpaceKind(kind: string): kind is SpaceKind {
  return (SPACE_KINDS as readonly string[]).includes(kind);
}

/** A waiting outbox row of a Space kind, its body parsed. */
export interface WaitingRow {
  seq: number;
  kind: string;
  space_id: string | null;
  body: Body;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function objectOr(value: unknown): Record<string, unknown> {
  return isObject(value) ? value : {};
}

/** A new Space as shown until the service answers for it. */
export function offlineSpace(body: Body): ServiceRecord {
  return {
    id: body.id,
    name: body.name,
    layout: defaultLayout(),
    ipad_layout: null,
    ipad_closed_tabs: [],
    space_configs: {},
    closed_tabs: [],
    position: null,
    created_at: body.at,
    updated_at: null,
  };
}

// Ordering

interface Placed {
  id: string;
  position: number | null;
  created_at: string;
  record: ServiceRecord;
}

function placed(record: ServiceRecord): Placed {
  const { position } = record;
  return {
    id: String(record.id),
    position: typeof position === "number" && Number.isFinite(position) ? position : null,
    created_at: typeof record.created_at === "string" ? record.created_at : "",
    record,
  };
}

/** Placed Spaces by position, then the rest; ties by creation time as text. */
export function sortRecords(records: readonly ServiceRecord[]): ServiceRecord[] {
  return sortSpaces(records.map(placed)).map((entry) => entry.record);
}

/** Every Space gets its index as position: those named first, then the rest in order. */
function reorder(records: readonly ServiceRecord[], ids: unknown): ServiceRecord[] {
  const named = Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
  return orderSpaces(records.map(placed), named).map((entry) =>
    entry.record.position === entry.position
      ? entry.record
      : { ...entry.record, position: entry.position },
  );
}

/**
 * A Space read alone with its place in a waiting reorder: the workspace sorts by position, so
 * without it the Space would jump back until the order is sent.
 */
export function placedBy(space: ServiceRecord, order: readonly string[] | null): ServiceRecord {
  const position = order?.indexOf(String(space.id)) ?? -1;
  return position < 0 || space.position === position ? space : { ...space, position };
}

// Changes to one Space

/** The tab-removal rule of the pane tree; a layout without the tab is left as it was. */
function withoutTabInLayout(layout: unknown, tab: string): unknown {
  if (!isObject(layout)) return layout;
  const tree = normaliseLayout(layout);
  return findLeafWithTab(tree, tab) ? removeTab(tree, tab) : layout;
}

function withoutTabInList(list: unknown, tab: string): unknown {
  if (!Array.isArray(list)) return list;
  return list.filter((entry) => !(entry === tab || (isObject(entry) && entry.id === tab)));
}

/** Task edits applied to a list: null removes, a known id is replaced in place, a new one appended. */
function applyTaskEdits(tasks: unknown, edits: unknown): unknown[] {
  const list = Array.isArray(tasks) ? [...(tasks as unknown[])] : [];
  for (const edit of Array.isArray(edits) ? edits : []) {
    if (!isObject(edit) || typeof edit.id !== "string") continue;
    const at = list.findIndex((task) => isObject(task) && task.id === edit.id);
    if (edit.task === null || edit.task === undefined) {
      if (at >= 0) list.splice(at, 1);
    } else if (isObject(edit.task)) {
      const task = { ...edit.task, id: edit.id };
      if (at >= 0) list[at] = task;
      else list.push(task);
    }
  }
  return list;
}

/** One waiting change applied to a present Space. */
function applyToSpace(space: ServiceRecord, row: WaitingRow): ServiceRecord {
  const { body } = row;
  switch (row.kind) {
    case "space:fields":
      return { ...space, ...objectOr(body.fields), id: space.id };
    case "space:config": {
      if (typeof body.key !== "string") return space;
      const configs = { ...objectOr(space.space_configs) };
      if (body.value === null || body.value === undefined) delete configs[body.key];
      else configs[body.key] = body.value;
      return { ...space, space_configs: configs };
    }
    case "space:tasks": {
      const configs = objectOr(space.space_configs);
      return {
        ...space,
        space_configs: { ...configs, todo: applyTaskEdits(configs.todo, body.edits) },
      };
    }
    case "space:remove-tab": {
      if (typeof body.tab !== "string") return space;
      const configs = { ...objectOr(space.space_configs) };
      delete configs[body.tab];
      return {
        ...space,
        layout: withoutTabInLayout(space.layout, body.tab),
        ipad_layout: withoutTabInLayout(space.ipad_layout, body.tab),
        closed_tabs: withoutTabInList(space.closed_tabs, body.tab),
        ipad_closed_tabs: withoutTabInList(space.ipad_closed_tabs, body.tab),
        space_configs: configs,
      };
    }
    default:
      return space;
  }
}

/**
 * Stored Spaces with the waiting rows applied in order; `space:order` rows only when
 * `withOrder`. The answer is in display order.
 */
export function overlay(
  stored: readonly ServiceRecord[],
  rows: readonly WaitingRow[],
  withOrder: boolean,
): ServiceRecord[] {
  const spaces = new Map<string, ServiceRecord>();
  for (const space of stored) spaces.set(String(space.id), space);
  for (const row of rows) {
    if (row.kind === "space:order") {
      if (!withOrder) continue;
      const ordered = reorder(sortRecords([...spaces.values()]), row.body.ids);
      spaces.clear();
      for (const space of ordered) spaces.set(String(space.id), space);
      continue;
    }
    const id = row.space_id;
    if (id === null) continue;
    const space = spaces.get(id);
    if (row.kind === "space:create") {
      if (!space) spaces.set(id, offlineSpace({ ...row.body, id }));
    } else if (row.kind === "space:delete") {
      spaces.delete(id);
    } else if (space) {
      spaces.set(id, applyToSpace(space, row));
    }
  }
  return sortRecords([...spaces.values()]);
}

// Folding a new change into the waiting ones

/** Whether two changes of one kind and Space change the same thing. */
function sameTarget(kind: string, a: Body, b: Body): boolean {
  switch (kind) {
    case "space:fields":
      return a.part === b.part;
    case "space:config":
      return a.key === b.key;
    case "space:remove-tab":
      return a.tab === b.tab;
    default:
      return true;
  }
}

/** Task edit lists by task id: a later edit of a task replaces the earlier one and goes last. */
function mergeEdits(before: unknown, after: unknown): unknown[] {
  const merged = Array.isArray(before) ? [...(before as unknown[])] : [];
  for (const edit of Array.isArray(after) ? after : []) {
    const id = isObject(edit) ? edit.id : undefined;
    const at = merged.findIndex((held) => isObject(held) && held.id === id);
    if (at >= 0) merged.splice(at, 1);
    merged.push(edit);
  }
  return merged;
}

/**
 * The body a waiting change takes when a newer one of the same target folds into it. Field
 * changes keep the earlier fields the newer one does not name: a layout save must not undo a
 * waiting change of the closed tabs.
 */
function foldedBody(kind: string, before: Body, after: Body): Body {
  if (kind === "space:tasks") return { ...after, edits: mergeEdits(before.edits, after.edits) };
  if (kind === "space:fields") {
    return { ...after, fields: { ...objectOr(before.fields), ...objectOr(after.fields) } };
  }
  return after;
}

export type Plan =
  | { action: "drop" }
  /** The Space never reached the service: everything of it goes, nothing is sent. */
  | { action: "forget" }
  /** Every waiting row of the Space goes, then the delete is queued. */
  | { action: "replace-all" }
  | { action: "fold"; seq: number; body: Body }
  | { action: "insert" };

/**
 * What a new change does, given the Space's waiting rows of Space kinds (the one being sent
 * left out), in `seq` order.
 */
export function planChange(rows: readonly WaitingRow[], kind: SpaceKind, body: Body): Plan {
  if (rows.some((row) => row.kind === "space:delete")) return { action: "drop" };
  if (kind === "space:delete") {
    return rows.some((row) => row.kind === "space:create")
      ? { action: "forget" }
      : { action: "replace-all" };
  }
  for (let i = rows.length - 1; i >= 0; i--) {
    const row = rows[i] as WaitingRow;
    if (row.kind !== kind || !sameTarget(kind, row.body, body)) continue;
    if (rows.slice(i + 1).some((later) => later.kind === "space:remove-tab")) break;
    return { action: "fold", seq: row.seq, body: foldedBody(kind, row.body, body) };
  }
  return { action: "insert" };
}
