import { describe, expect, it } from "vitest";
import {
  faviconUrl,
  hostTitle,
  readShortcuts,
  shortcutsConfig,
  type SavedWindow,
} from "./shortcuts-config.ts";

const tab = (id: string, url: string, title = url) => ({ id, url, title });

/** A window's groups as "name: url url" lines, to read shapes at a glance. */
function shape(windows: SavedWindow[]): string[] {
  return windows.map(
    (window) =>
      `${window.id} ${window.name}${window.collapsed ? " (folded)" : ""} | ` +
      window.groups
        .map((group) => `${group.id}=${group.name}[${group.items.map((i) => i.url).join(" ")}]`)
        .join(" "),
  );
}

describe("reading the Shortcuts config", () => {
  it.each<[string, unknown, string[]]>([
    ["nothing stored", undefined, []],
    ["null", null, []],
    ["a list instead of an object", [{ id: "w" }], []],
    ["no windows and no groups", { other: 1 }, []],
    ["windows not a list", { windows: "w1" }, []],
    [
      "the older groups-only form: one window, Window 1, with All Tabs in front",
      { groups: [{ id: "g1", name: "Reading", items: [tab("t1", "https://a.test/")] }] },
      ["w1 Window 1 | general=All Tabs[] g1=Reading[https://a.test/]"],
    ],
    [
      "windows take precedence over an older groups list",
      { windows: [{ id: "x", name: "Now", groups: [] }], groups: [{ id: "g1", name: "Old" }] },
      ["x Now | general=All Tabs[]"],
    ],
    [
      "a window without General gets one in front",
      { windows: [{ id: "x", name: "A", collapsed: true, groups: [{ id: "g", name: "G" }] }] },
      ["x A (folded) | general=All Tabs[] g=G[]"],
    ],
    [
      "General keeps its place and its name",
      {
        windows: [
          {
            id: "x",
            name: "A",
            groups: [
              { id: "g", name: "G", items: [] },
              { id: "general", name: "Loose", items: [tab("t", "https://a.test/")] },
            ],
          },
        ],
      },
      ["x A | g=G[] general=All Tabs[https://a.test/]"],
    ],
    [
      "a General tab that another group of the window holds is dropped from General",
      {
        windows: [
          {
            id: "x",
            name: "A",
            groups: [
              {
                id: "general",
                items: [tab("t1", "https://a.test/"), tab("t2", "https://b.test/")],
              },
              { id: "g", name: "G", items: [tab("t3", "https://a.test/")] },
            ],
          },
          {
            id: "y",
            name: "B",
            groups: [{ id: "general", items: [tab("t4", "https://a.test/")] }],
          },
        ],
      },
      [
        "x A | general=All Tabs[https://b.test/] g=G[https://a.test/]",
        "y B | general=All Tabs[https://a.test/]",
      ],
    ],
    [
      "a second General group's tabs join the first",
      {
        windows: [
          {
            id: "x",
            name: "A",
            groups: [
              { id: "general", items: [tab("t1", "https://a.test/")] },
              { id: "g", name: "G", items: [] },
              { id: "general", items: [tab("t2", "https://b.test/")] },
            ],
          },
        ],
      },
      ["x A | general=All Tabs[https://a.test/ https://b.test/] g=G[]"],
    ],
    [
      "entries that are not objects, and tabs without a URL, are skipped",
      {
        windows: [
          7,
          null,
          {
            id: "x",
            name: "A",
            groups: [
              "g",
              { id: "g", name: "G", items: [{ id: "t" }, tab("t2", "https://a.test/")] },
            ],
          },
        ],
      },
      ["x A | general=All Tabs[] g=G[https://a.test/]"],
    ],
    [
      "missing ids and names are filled in from the position",
      { windows: [{ groups: [{ items: [{ url: "https://a.test/" }] }] }] },
      ["w1 Window 1 | general=All Tabs[] w1:g0=Group[https://a.test/]"],
    ],
  ])("%s", (_, config, shown) => {
    expect(shape(readShortcuts(config))).toEqual(shown);
  });

  it("fills a missing title from the host and keeps members it does not know", () => {
    const [window] = readShortcuts({
      windows: [
        {
          id: "x",
          name: "A",
          pinned: true,
          groups: [{ id: "general", items: [{ id: "t", url: "https://www.a.test/p", seen: 3 }] }],
        },
      ],
    });
    expect(window).toMatchObject({ pinned: true });
    expect(window?.groups[0]?.items[0]).toEqual({
      id: "t",
      url: "https://www.a.test/p",
      title: "a.test",
      seen: 3,
    });
  });

  it("reads what it saves as it was", () => {
    const windows = readShortcuts({
      groups: [{ id: "g1", name: "Reading", items: [tab("t1", "https://a.test/", "A")] }],
    });
    const saved = JSON.parse(JSON.stringify(shortcutsConfig(windows)));
    expect(Object.keys(saved)).toEqual(["windows"]);
    expect(readShortcuts(saved)).toEqual(windows);
  });
});

describe("a tab's title from its URL", () => {
  it.each([
    ["https://www.example.test/a?b", "example.test"],
    ["https://WWW.Example.test", "example.test"],
    ["http://news.example.test:8080/", "news.example.test"],
    ["https://wwwx.test/", "wwwx.test"],
    ["not a url", "not a url"],
  ])("%s → %s", (url, title) => {
    expect(hostTitle(url)).toBe(title);
  });
});

describe("a tab's icon", () => {
  it.each<[string, string | null]>([
    ["https://www.example.test/a/b?c#d", "https://www.example.test/favicon.ico"],
    ["http://example.test:8080/x", "http://example.test:8080/favicon.ico"],
    ["https://user:pw@example.test/", "https://example.test/favicon.ico"],
    ["https://javascript:alert(1)", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["not a url", null],
  ])("of %s comes from %s", (url, icon) => {
    expect(faviconUrl(url)).toBe(icon);
  });
});
