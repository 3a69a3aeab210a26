import { useRef, useState } from "react";

type Method = (...args: never[]) => unknown;

/**
 * The same object on every render, whose methods call the ones given last: handing it to
 * memoised children lets them skip the renders their own props do not call for.
 */
export function useStableMethods<T extends { [K in keyof T]: Method }>(methods: T): T {
  const latest = useRef(methods);
  latest.current = methods;
  const [stable] = useState(() => {
    const forward: Record<string, (...args: unknown[]) => unknown> = {};
    for (const key of Object.keys(methods)) {
      forward[key] = (...args) =>
        (latest.current[key as keyof T] as unknown as (...args: unknown[]) => unknown)(...args);
    }
    return forward as unknown as T;
  });
  return stable;
}
