// The sync at a glance, at the foot of the sidebar: offline, changes waiting, a change that
// cannot be sent, changes the service refused. Nothing shows while everything is sent.

import { useSyncExternalStore } from "react";
import type { Observable } from "../../lib/observable.ts";
import { syncStatus, type SyncFacts } from "../../data/sync/status.ts";

export function SyncStatus({ facts, compact }: { facts: Observable<SyncFacts>; compact: boolean }) {
  const now = useSyncExternalStore(
    (changed) => facts.subscribe(changed),
    () => facts.get(),
  );
  const entries = syncStatus(now);
  return (
    <div className={compact ? "sync-status is-compact" : "sync-status"} role="status">
      {entries.map((entry) => (
        <p
          key={entry.kind}
          className={`sync-status__entry sync-status__entry--${entry.kind}`}
          title={entry.detail}
          aria-label={compact ? entry.text : undefined}
        >
          <span className="sync-status__dot" aria-hidden="true" />
          {!compact && <span className="sync-status__text">{entry.text}</span>}
        </p>
      ))}
    </div>
  );
}
