// Tab configs edited here while their change is on its way. A copy of the Space that
// arrives meanwhile may predate the edit; such keys keep what the user has here.

export type Configs = Record<string, unknown>;

export class ConfigEdits {
  #started = 0;
  readonly #unfinished = new Map<string, number>();
  readonly #lastBegun = new Map<string, number>();

  /** Marks an edit of `key` as started; call the answer when its change has been taken. */
  begin(key: string): () => void {
    this.#started += 1;
    this.#lastBegun.set(key, this.#started);
    this.#unfinished.set(key, (this.#unfinished.get(key) ?? 0) + 1);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const left = (this.#unfinished.get(key) ?? 1) - 1;
      if (left > 0) this.#unfinished.set(key, left);
      else this.#unfinished.delete(key);
    };
  }

  /** Taken when a copy is asked for; hand it back to `reconcile` with that copy. */
  stamp(): number {
    return this.#started;
  }

  #keepsLocal(key: string, stamp: number): boolean {
    return this.#unfinished.has(key) || (this.#lastBegun.get(key) ?? 0) > stamp;
  }

  /**
   * The configs to show once `incoming`, asked for at `stamp`, arrives: the incoming value
   * of each key, except keys still being edited here. The same object when nothing changed.
   */
  reconcile(local: Configs, incoming: Configs, stamp: number): Configs {
    const next: Configs = {};
    let changed = false;
    for (const key of new Set([...Object.keys(local), ...Object.keys(incoming)])) {
      if (this.#keepsLocal(key, stamp)) {
        if (key in local) next[key] = local[key];
      } else if (!(key in incoming)) {
        changed = true;
      } else if (key in local && sameJson(local[key], incoming[key])) {
        next[key] = local[key];
      } else {
        next[key] = incoming[key];
        changed = true;
      }
    }
    return changed ? next : local;
  }
}

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
