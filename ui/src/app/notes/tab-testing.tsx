// Rendering a tab's contents in happy-dom for the notes tests: the account the tab reads,
// React-controlled fields typed into, and the fake clock moved on inside act.

import { act, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import type { AccountData } from "../account-data.ts";
import type { TabContentProps } from "../tab-kinds/tab-kind.ts";
import type { TabRef } from "../../data/spaces/tabs.ts";
import { AccountContext } from "../workspace/workspace-context.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/**
 * A fresh element on a fake clock for each test, emptied after it. `render` shows the tab's contents
 * in Space s1 inside the account and lets its first reads settle; `unmount` closes it early.
 */
export function tabStage() {
  let container = document.createElement("div");
  let root: Root | null = null;
  const unmount = () => {
    act(() => root?.unmount());
    root = null;
  };
  beforeEach(() => {
    vi.useFakeTimers();
    container = document.createElement("div");
    document.body.append(container);
  });
  afterEach(() => {
    unmount();
    container.remove();
    vi.useRealTimers();
  });
  return {
    container: () => container,
    async render(
      account: Partial<AccountData>,
      Content: ComponentType<TabContentProps>,
      tab: TabRef,
    ): Promise<void> {
      const opened = (root = createRoot(container));
      await act(async () =>
        opened.render(
          <AccountContext.Provider value={account as AccountData}>
            <Content
              spaceId="s1"
              tab={tab}
              config={null}
              onConfigChange={() => {}}
              active
              openItem={() => {}}
            />
          </AccountContext.Provider>,
        ),
      );
      await act(async () => {});
    },
    unmount,
  };
}

/** Types into a React-controlled field. */
export async function typeInto(input: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Moves the fake clock on, running what falls due. */
export async function wait(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
