// @vitest-environment happy-dom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShortcutsTab } from "./ShortcutsTab.tsx";

const service = vi.hoisted(() => ({ getLinkTitle: vi.fn() }));
vi.mock("../../data/api/index.ts", () => ({ api: () => service }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const CONFIG = {
  windows: [
    {
      id: "w1",
      name: "Work",
      collapsed: false,
      groups: [
        {
          id: "general",
          name: "All Tabs",
          collapsed: false,
          items: [{ id: "t1", url: "https://a.test/", title: "A" }],
        },
      ],
    },
  ],
};

let root: Root;
let host: HTMLDivElement;
/** Every config the tab saved, newest last. */
let saved: unknown[];
let giveConfig: (config: unknown) => void;

/** The tab inside a stand-in for the Space view, which shows what the tab saves. */
function Space({ initial }: { initial: unknown }) {
  const [config, setConfig] = useState(initial);
  giveConfig = setConfig;
  return (
    <ShortcutsTab
      spaceId="s1"
      tab={{ id: "shortcuts", label: "Shortcuts" }}
      config={config}
      active
      openItem={() => {}}
      onConfigChange={(value) => {
        saved.push(value);
        setConfig(value);
      }}
    />
  );
}

beforeEach(() => {
  saved = [];
  localStorage.clear();
  service.getLinkTitle.mockReset();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<Space initial={CONFIG} />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const button = (name: string) =>
  [...host.querySelectorAll("button")].find(
    (each) => each.getAttribute("aria-label") === name || each.textContent?.trim() === name,
  ) as HTMLButtonElement;

const titles = () =>
  [...host.querySelectorAll(".shortcuts-item__title")].map((each) => each.textContent);

/** Types a link into the open "Add Tab" field and presses Enter. */
function typeLink(text: string) {
  const field = host.querySelector<HTMLInputElement>("input[aria-label=Link]")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => {
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
}

const lastItems = () =>
  (saved.at(-1) as typeof CONFIG).windows[0]!.groups[0]!.items.map(({ url, title }) => [
    url,
    title,
  ]);

describe("adding a tab in the Shortcuts tab", () => {
  it("saves it titled by its host, then again with the title the service found", async () => {
    let answer!: (value: { title: string }) => void;
    service.getLinkTitle.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    act(() => button("Add Tab").click());
    typeLink("www.news.test/today");
    expect(service.getLinkTitle).toHaveBeenCalledWith("https://www.news.test/today");
    expect(lastItems()).toEqual([
      ["https://a.test/", "A"],
      ["https://www.news.test/today", "news.test"],
    ]);
    await act(async () => answer({ title: "  Today's news " }));
    expect(saved).toHaveLength(2);
    expect(lastItems()[1]).toEqual(["https://www.news.test/today", "Today's news"]);
    expect(titles()).toEqual(["A", "Today's news"]);
  });

  it("keeps the host name when the service finds no title, and refuses a link held already", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    service.getLinkTitle.mockRejectedValue(new Error("That page has no title."));
    act(() => button("Add Tab").click());
    typeLink("news.test");
    await act(async () => {});
    typeLink("https://a.test/");
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Already added to this window");
    expect(saved).toHaveLength(1);
    expect(titles()).toEqual(["A", "news.test"]);
  });

  it("drops a title that comes after its tab was removed", async () => {
    let answer!: (value: { title: string }) => void;
    service.getLinkTitle.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    act(() => button("Add Tab").click());
    typeLink("news.test");
    const rows = host.querySelectorAll(".shortcuts-item");
    act(() => rows[1]!.querySelector<HTMLButtonElement>("[aria-label='Remove shortcut']")!.click());
    await act(async () => answer({ title: "News" }));
    expect(saved).toHaveLength(2);
    expect(titles()).toEqual(["A"]);
  });
});

describe("the Shortcuts tab", () => {
  it("shows a newer config from the Space in place of its own", () => {
    act(() =>
      giveConfig({ groups: [{ id: "g", name: "Later", items: [{ url: "https://b.test/" }] }] }),
    );
    expect([...host.querySelectorAll(".shortcuts-window__name")].map((n) => n.textContent)).toEqual(
      ["Window 1"],
    );
    expect(titles()).toEqual(["b.test"]);
    expect(saved).toEqual([]);
  });

  it("shows a check mark for 1.6 seconds after copying a link", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await act(async () => button("Copy link").click());
    expect(writeText).toHaveBeenCalledWith("https://a.test/");
    expect(host.querySelector(".shortcuts-copied")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1_599));
    expect(host.querySelector(".shortcuts-copied")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(host.querySelector(".shortcuts-copied")).toBeNull();
  });
});
