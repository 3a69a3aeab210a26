// What the workspace shows at a glance about the account's sync: whether the service is
// reached, how many changes wait to be sent, and what cannot be sent at all.

import { Value, type Observable } from "../../lib/observable.ts";
import type { OutboxStatus } from "./outbox.ts";

export interface SyncFacts {
  /** The live socket, the outbox or the last direct change could not reach the service. */
  readonly offline: boolean;
  /** Changes waiting to be sent: outbox rows, and changes held until the service answers. */
  readonly waiting: number;
  /** The outbox's first row is one this build cannot send; every later one waits behind it. */
  readonly stuck: boolean;
  /** Changes the service refused, held where they were made for the user to decide. */
  readonly refused: number;
}

export interface SyncSources {
  connection: Observable<"connecting" | "connected" | "disconnected">;
  /** Null without a local copy. */
  outbox: Observable<OutboxStatus> | null;
  /** Changes held because they could not be sent straight to the service. */
  held: Observable<readonly { readonly reason: "refused" | "unreachable" }[]>;
}

export function syncFacts(sources: SyncSources): SyncFacts {
  const outbox = sources.outbox?.get() ?? { offline: false, waiting: 0, stuck: false };
  const held = sources.held.get();
  const unreachable = held.filter((change) => change.reason === "unreachable").length;
  return {
    offline: sources.connection.get() === "disconnected" || outbox.offline || unreachable > 0,
    waiting: outbox.waiting + unreachable,
    stuck: outbox.stuck,
    refused: held.length - unreachable,
  };
}

/** The facts, told again whenever one of them changes. */
export function watchSync(sources: SyncSources): Observable<SyncFacts> {
  const facts = new Value(syncFacts(sources));
  const update = () => {
    const next = syncFacts(sources);
    const now = facts.get();
    const same = (Object.keys(next) as (keyof SyncFacts)[]).every((key) => next[key] === now[key]);
    if (!same) facts.set(next);
  };
  sources.connection.subscribe(update);
  sources.outbox?.subscribe(update);
  sources.held.subscribe(update);
  return facts;
}

export type SyncStatusKind = "offline" | "waiting" | "stuck" | "refused";

export interface SyncStatusEntry {
  kind: SyncStatusKind;
  text: string;
  /** A longer explanation, for a tooltip or a screen reader. */
  detail: string;
}

function changes(n: number): string {
  return n === 1 ? "1 change" : `${n} changes`;
}

/** What the status shows; nothing when everything is sent. */
export function syncStatus(facts: SyncFacts): SyncStatusEntry[] {
  const entries: SyncStatusEntry[] = [];
  if (facts.offline) {
    entries.push({
      kind: "offline",
      text: "Offline",
      detail: "The service can't be reached. Your changes are kept and sent when it's back.",
    });
  }
  if (facts.waiting > 0) {
    entries.push({
      kind: "waiting",
      text: `${changes(facts.waiting)} waiting`,
      detail: facts.offline
        ? `${changes(facts.waiting)} will be sent when the service is back.`
        : `${changes(facts.waiting)} ${facts.waiting === 1 ? "is" : "are"} being sent.`,
    });
  }
  if (facts.stuck) {
    entries.push({
      kind: "stuck",
      text: "A change cannot be sent",
      detail:
        "It was saved by a newer version of Trovek, or it is damaged. The changes made after it wait behind it.",
    });
  }
  if (facts.refused > 0) {
    entries.push({
      kind: "refused",
      text: `${changes(facts.refused)} ${facts.refused === 1 ? "wasn't" : "weren't"} saved`,
      detail:
        facts.refused === 1
          ? "The service refused it. Try again or discard it where you made it."
          : "The service refused them. Try again or discard them where you made them.",
    });
  }
  return entries;
}
