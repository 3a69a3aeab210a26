import { useSyncExternalStore } from "react";
import type { Observable } from "../../lib/observable.ts";

/** The current value of an observable, re-rendering when it moves. */
export function useValue<T>(value: Observable<T>): T {
  return useSyncExternalStore(
    (changed) => value.subscribe(changed),
    () => value.get(),
  );
}
