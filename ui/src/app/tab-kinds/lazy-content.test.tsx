// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lazyContent } from "./lazy-content.tsx";
import type { TabContentProps } from "./tab-kind.ts";

// React's act() waits for the renders it wraps only when told it runs under a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const props: TabContentProps = {
  spaceId: "s1",
  tab: { id: "todo", label: "Tasks" },
  config: null,
  onConfigChange: () => {},
  active: true,
  openItem: () => {},
};

function Shown({ spaceId, tab }: TabContentProps) {
  return <p className="shown">{`${spaceId} ${tab.label}`}</p>;
}

/** A load the test settles by hand, counting how often it was asked. */
function manualLoad() {
  let settle: () => void = () => {};
  const load = vi.fn(() => new Promise<typeof Shown>((resolve) => (settle = () => resolve(Shown))));
  return { load, settle: () => settle() };
}

const container = document.createElement("div");
document.body.append(container);
let unmount: () => void = () => {};
afterEach(() => {
  act(() => unmount());
  vi.useRealTimers();
});

async function render(Content: ReturnType<typeof lazyContent>) {
  const root = createRoot(container);
  unmount = () => root.unmount();
  await act(async () => root.render(<Content {...props} />));
}

describe("a kind's content loaded lazily", () => {
  it("fills the tab with an empty area until it arrives, then shows it with the tab's props", async () => {
    const { load, settle } = manualLoad();
    const Content = lazyContent(load);
    await render(Content);
    expect(container.innerHTML).toBe('<div class="tab-empty"></div>');
    await act(async () => settle());
    expect(container.innerHTML).toBe('<p class="shown">s1 Tasks</p>');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("is fetched once the page is idle, before any tab shows it, and only once", async () => {
    vi.useFakeTimers();
    const { load, settle } = manualLoad();
    const Content = lazyContent(load);
    expect(load).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    expect(load).toHaveBeenCalledTimes(1);
    settle();
    vi.useRealTimers();
    await render(Content);
    expect(container.innerHTML).toBe('<p class="shown">s1 Tasks</p>');
    expect(load).toHaveBeenCalledTimes(1);
  });
});
