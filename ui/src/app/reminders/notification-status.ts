// Whether desktop notifications can be used, as the host says: asked once, and again each time
// the main window comes back, since the notification server may have started or gone meanwhile.

import { Value, type Observable } from "../../lib/observable.ts";

export type NotificationState = "granted" | "denied" | "notDetermined" | "unavailable";

const STATES = new Set<string>(["granted", "denied", "notDetermined", "unavailable"]);

export interface StatusHost {
  invoke(command: "alerts_status" | "alerts_request" | "alerts_open_settings"): Promise<unknown>;
}

export class NotificationStatus implements Observable<NotificationState | null> {
  readonly #value: Value<NotificationState | null>;
  readonly #host: StatusHost | null;
  readonly #returned: Observable<number>;
  #stop: (() => void) | null = null;

  /** Without a host (a plain browser) notifications are unavailable from the start. */
  constructor(host: StatusHost | null, returned: Observable<number>) {
    this.#host = host;
    this.#returned = returned;
    this.#value = new Value<NotificationState | null>(host ? null : "unavailable");
  }

  get(): NotificationState | null {
    return this.#value.get();
  }

  /** The first subscriber starts the asking. */
  subscribe(listener: (value: NotificationState | null) => void): () => void {
    if (!this.#stop && this.#host) {
      this.#stop = this.#returned.subscribe(() => void this.#ask("alerts_status"));
      void this.#ask("alerts_status");
    }
    return this.#value.subscribe(listener);
  }

  request(): Promise<void> {
    return this.#ask("alerts_request");
  }

  async openSettings(): Promise<void> {
    await this.#host?.invoke("alerts_open_settings").catch(() => {});
  }

  async #ask(command: "alerts_status" | "alerts_request"): Promise<void> {
    if (!this.#host) return;
    try {
      const answer = await this.#host.invoke(command);
      this.#value.set(
        typeof answer === "string" && STATES.has(answer)
          ? (answer as NotificationState)
          : "unavailable",
      );
    } catch {
      this.#value.set("unavailable");
    }
  }
}
