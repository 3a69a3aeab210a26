// Offline reading of service answers: a successful read is remembered under its key; a read
// that fails for lack of a connection answers what was remembered instead.

import { isOffline } from "../api/errors.ts";
import type { LocalCopy } from "./local-copy.ts";

export type CachedRead = <T>(key: string, fetch: () => Promise<T>) => Promise<T>;

/** Reads through the copy's cache; concurrent reads of one key share one fetch until it settles. */
export function cachedReader(copy: LocalCopy | null): CachedRead {
  const running = new Map<string, Promise<unknown>>();
  return <T>(key: string, fetch: () => Promise<T>): Promise<T> => {
    const shared = running.get(key);
    if (shared) return shared as Promise<T>;
    const read = (async () => {
      try {
        const answer = await fetch();
        void copy?.remember(key, answer);
        return answer;
      } catch (error) {
        if (!copy || !isOffline(error)) throw error;
        const remembered = await copy.recall<T>(key);
        if (remembered === null) throw error;
        return remembered;
      }
    })();
    running.set(key, read);
    const settle = () => {
      if (running.get(key) === read) running.delete(key);
    };
    read.then(settle, settle);
    return read;
  };
}
