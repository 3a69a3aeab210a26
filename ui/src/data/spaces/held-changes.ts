// Space changes sent straight to the service (no local copy, or one not filled yet) that the
// service refused or could not be reached for. They are held here and every read shows them as
// made, so nothing the user did vanishes: the screens say what went wrong and offer to send
// them again or discard them.

import type { ServiceRecord } from "../api/client.ts";
import { isRefusal } from "../api/errors.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import type { Body } from "../sync/outbox.ts";
import { overlay, placedBy, planChange, type SpaceKind, type WaitingRow } from "./space-overlay.ts";

/** Refused: sending it again as it is will not help. Unreachable: it can go once the service answers. */
export type HeldReason = "refused" | "unreachable";

export interface HeldChange {
  /** Names the change while it is held; what folds into it keeps the key. */
  readonly key: number;
  readonly kind: SpaceKind;
  readonly spaceId: string | null;
  readonly body: Body;
  readonly reason: HeldReason;
  /** The Space's name when the change failed, to say which Space it concerns. */
  readonly spaceName: string | null;
  /** When the newest change folded into it was made (counted on this page). */
  readonly made: number;
}

/** A change on its way to the service, carrying what was held for the same target. */
export interface Attempt {
  readonly kind: SpaceKind;
  readonly spaceId: string | null;
  readonly body: Body;
  readonly made: number;
  /** The key of the held change it carries; it keeps that key if it fails again. */
  readonly key: number | null;
}

export function heldReason(error: unknown): HeldReason {
  return isRefusal(error) ? "refused" : "unreachable";
}

function rowsOf(held: readonly HeldChange[], spaceId: string | null): WaitingRow[] {
  return held
    .filter((change) => change.spaceId === spaceId)
    .sort((a, b) => a.made - b.made)
    .map((change) => ({
      seq: change.key,
      kind: change.kind,
      space_id: spaceId,
      body: change.body,
    }));
}

/**
 * What a new change sends and what stays held: a held change of the same target folds into it
 * (by the outbox's rule), a delete takes every held change of its Space along.
 */
export function carry(
  held: readonly HeldChange[],
  change: Omit<Attempt, "key">,
): { attempt: Attempt; held: HeldChange[] } {
  const plan = planChange(rowsOf(held, change.spaceId), change.kind, change.body);
  switch (plan.action) {
    case "fold":
      return {
        attempt: { ...change, body: plan.body, key: plan.seq },
        held: held.filter((entry) => entry.key !== plan.seq),
      };
    case "forget":
    case "replace-all":
      return {
        attempt: { ...change, key: null },
        held: held.filter((entry) => entry.spaceId !== change.spaceId),
      };
    default:
      return { attempt: { ...change, key: null }, held: [...held] };
  }
}

/**
 * Holds a change that failed. One of the same target held meanwhile folds with it, the older
 * first; a held delete of its Space covers it.
 */
export function hold(
  held: readonly HeldChange[],
  attempt: Attempt,
  failure: { reason: HeldReason; spaceName: string | null; newKey: number },
): HeldChange[] {
  const { kind, spaceId, body, made } = attempt;
  const own: HeldChange = {
    key: attempt.key ?? failure.newKey,
    kind,
    spaceId,
    body,
    reason: failure.reason,
    spaceName: failure.spaceName,
    made,
  };
  const plan = planChange(rowsOf(held, spaceId), kind, body);
  switch (plan.action) {
    case "drop":
      return [...held];
    case "forget":
    case "replace-all":
      return [...held.filter((entry) => entry.spaceId !== spaceId), own];
    case "insert":
      return [...held, own];
    case "fold":
      return held.map((entry) => {
        if (entry.key !== plan.seq) return entry;
        const newer = entry.made > made;
        const ownRow = { seq: own.key, kind, space_id: spaceId, body };
        return {
          ...own,
          key: attempt.key ?? entry.key,
          body: newer ? (foldedOnto(ownRow, entry.body) ?? entry.body) : plan.body,
          made: Math.max(made, entry.made),
        };
      });
  }
}

function foldedOnto(row: WaitingRow, newer: Body): Body | null {
  const plan = planChange([row], row.kind as SpaceKind, newer);
  return plan.action === "fold" ? plan.body : null;
}

/** The Spaces with the held changes shown, in display order. */
export function showAll(
  held: readonly HeldChange[],
  records: readonly ServiceRecord[],
): ServiceRecord[] {
  const rows = [...held]
    .sort((a, b) => a.made - b.made)
    .map((change) => ({
      seq: change.key,
      kind: change.kind,
      space_id: change.spaceId,
      body: change.body,
    }));
  return overlay(records, rows, true);
}

/** One Space with its held changes shown and its place in a held reorder; null when a held delete hides it. */
export function showOne(held: readonly HeldChange[], record: ServiceRecord): ServiceRecord | null {
  const shown = overlay([record], rowsOf(held, String(record.id)), false)[0];
  if (!shown) return null;
  const order = held.findLast((change) => change.kind === "space:order")?.body.ids;
  return placedBy(shown, Array.isArray(order) ? order.map(String) : null);
}

/** What the user is told about a held change: a sentence saying what was not saved, and why. */
export function heldText(change: HeldChange): { text: string; detail: string } {
  const { body } = change;
  const named = (value: unknown, fallback: string) =>
    typeof value === "string" && value.trim() !== "" ? `"${value}"` : fallback;
  const fields = typeof body.fields === "object" && body.fields !== null ? body.fields : {};
  const [subject, many] = ((): [string, boolean] => {
    switch (change.kind) {
      case "space:create":
        return [`The new Space ${named(body.name, "")}`.trim(), false];
      case "space:fields":
        return body.part === "name"
          ? [`The new name ${named((fields as Body).name, "")}`.trim(), false]
          : ["Your tab changes", true];
      case "space:config":
        return ["Your changes to a tab", true];
      case "space:tasks":
        return ["Your task changes", true];
      case "space:remove-tab":
        return ["Removing the tab", false];
      case "space:order":
        return ["The new order of your Spaces", false];
      case "space:delete":
        return [`Deleting ${named(change.spaceName, "the Space")}`, false];
    }
  })();
  return {
    text: `${subject} ${many ? "weren't" : "wasn't"} saved.`,
    detail:
      change.reason === "refused"
        ? `The service refused ${many ? "them" : "it"}.`
        : "The service couldn't be reached. Trovek tries again when it's back.",
  };
}

/** The page's held Space changes. */
export class HeldChanges implements Observable<readonly HeldChange[]> {
  readonly #list = new Value<readonly HeldChange[]>([]);
  #made = 0;
  #keys = 0;

  get(): readonly HeldChange[] {
    return this.#list.get();
  }

  subscribe(listener: (held: readonly HeldChange[]) => void): () => void {
    return this.#list.subscribe(listener);
  }

  /** Starts sending a change; what it carries leaves the list until it fails again. */
  carry(kind: SpaceKind, spaceId: string | null, body: Body): Attempt {
    const carried = carry(this.get(), { kind, spaceId, body, made: ++this.#made });
    if (carried.held.length !== this.get().length) this.#list.set(carried.held);
    return carried.attempt;
  }

  /** Takes a held change out to send it again; null when it is no longer held. */
  take(key: number): Attempt | null {
    const change = this.get().find((entry) => entry.key === key);
    if (!change) return null;
    this.#list.set(this.get().filter((entry) => entry !== change));
    const { kind, spaceId, body, made } = change;
    return { kind, spaceId, body, made, key };
  }

  hold(attempt: Attempt, error: unknown, spaceName: string | null): void {
    this.#list.set(
      hold(this.get(), attempt, { reason: heldReason(error), spaceName, newKey: ++this.#keys }),
    );
  }

  /** Drops a held change for good; answers it, or null when it is no longer held. */
  discard(key: number): HeldChange | null {
    const change = this.get().find((entry) => entry.key === key) ?? null;
    if (change) this.#list.set(this.get().filter((entry) => entry !== change));
    return change;
  }

  /** Records of any Space shape, with the held changes shown, in display order. */
  showAll(records: readonly object[]): ServiceRecord[] {
    const stored = records as readonly ServiceRecord[];
    return this.get().length === 0 ? [...stored] : showAll(this.get(), stored);
  }

  /** A record of any Space shape with its held changes shown; the same object when none. */
  showOne(record: object): object | null {
    return this.get().length === 0 ? record : showOne(this.get(), record as ServiceRecord);
  }
}
