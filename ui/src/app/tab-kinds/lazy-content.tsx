// A kind's content as its own chunk: loaded when a tab of the kind is first shown, or earlier
// once the page is idle, so the first frame does not wait for code no tab shows yet.

import { Suspense, lazy, type ComponentType } from "react";
import type { TabContentProps } from "./tab-kind.ts";

type Load = () => Promise<ComponentType<TabContentProps>>;

/** Runs `work` once the page has loaded and is idle (WebKitGTK has no requestIdleCallback). */
function whenIdle(work: () => void): void {
  if (typeof window === "undefined") return;
  const idle = () =>
    "requestIdleCallback" in window ? window.requestIdleCallback(work) : setTimeout(work, 200);
  if (document.readyState === "complete") idle();
  else window.addEventListener("load", idle, { once: true });
}

/**
 * The content component that `load` answers, loaded lazily. Until it arrives the tab shows an
 * empty area that fills the same space, so nothing moves when the content replaces it.
 */
export function lazyContent(load: Load): ComponentType<TabContentProps> {
  let loading: Promise<{ default: ComponentType<TabContentProps> }> | null = null;
  const start = () => (loading ??= load().then((component) => ({ default: component })));
  const Lazy = lazy(start);
  whenIdle(() => void start().catch(() => {}));
  return function LazyContent(props: TabContentProps) {
    return (
      <Suspense fallback={<div className="tab-empty" />}>
        <Lazy {...props} />
      </Suspense>
    );
  };
}
