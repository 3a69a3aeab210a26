// What runs before the page is left (sign-out, relaunch): open notes hand over what is pending,
// then the outbox gets a bounded chance, and what is still unsent is counted for the warning.

import { NOTHING_UNSENT, type Unsent } from "../session/sign-out-warning.ts";
import { systemTimers, type Timers } from "./outbox.ts";

export type { Unsent };

const LEAVE_LIMIT_MS = 8_000;

/** What leaving waits for: the sending, then what is still unsent. */
export interface Leaving {
  flush(): Promise<void>;
  unsent(): Promise<Unsent>;
}

export type LeaveHook = () => Promise<void>;

/** The page's before-leave hooks (one per open note). */
export class BeforeLeave {
  readonly #hooks = new Set<LeaveHook>();

  /** Registers a hook; the function given back removes it. */
  onBeforeLeave(hook: LeaveHook): () => void {
    const entry: LeaveHook = () => hook();
    this.#hooks.add(entry);
    return () => this.#hooks.delete(entry);
  }

  /** Runs every hook at once and waits for all; one that fails does not stop the others. */
  async runBeforeLeave(): Promise<void> {
    await Promise.allSettled([...this.#hooks].map((hook) => hook()));
  }

  /** The hooks, then the outbox for at most 8 seconds; answers what is still unsent. */
  async flushBeforeLeave(sync: Leaving | null, timers: Timers = systemTimers): Promise<Unsent> {
    await this.runBeforeLeave();
    if (!sync) return NOTHING_UNSENT;
    let timer: unknown = null;
    const limit = new Promise<void>((resolve) => {
      timer = timers.setTimeout(resolve, LEAVE_LIMIT_MS);
    });
    await Promise.race([sync.flush(), limit]);
    timers.clearTimeout(timer);
    return sync.unsent();
  }
}
