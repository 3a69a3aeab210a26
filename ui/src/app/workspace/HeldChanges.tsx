// Changes that could not be saved, shown where they were made: what was not saved and why,
// with "Try again" and "Discard". Until then the change itself stays visible.

import type { HeldChange } from "../../data/spaces/held-changes.ts";
import { heldText } from "../../data/spaces/held-changes.ts";
import { useWorkspace } from "./workspace-context.ts";

/** Changes made in the sidebar (names, order, deleting) show there; the rest in their Space. */
export function madeInSidebar(change: HeldChange): boolean {
  return (
    change.kind === "space:order" ||
    change.kind === "space:delete" ||
    (change.kind === "space:fields" && change.body.part === "name")
  );
}

export function HeldChanges({ changes }: { changes: readonly HeldChange[] }) {
  const { source } = useWorkspace();
  if (changes.length === 0) return null;
  return (
    <ul className="held-changes" role="alert">
      {changes.map((change) => {
        const { text, detail } = heldText(change);
        return (
          <li key={change.key} className={`held-change held-change--${change.reason}`}>
            <p className="held-change__text">
              <strong>{text}</strong> {detail}
            </p>
            <div className="held-change__actions">
              <button
                type="button"
                className="link-button"
                onClick={() => void source.retry(change.key)}
              >
                Try again
              </button>
              <button
                type="button"
                className="link-button"
                onClick={() => source.discard(change.key)}
              >
                Discard
              </button>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
