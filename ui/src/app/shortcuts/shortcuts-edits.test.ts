import { describe, expect, it } from "vitest";
import { readShortcuts, type SavedWindow } from "./shortcuts-config.ts";
import {
  addGroup,
  addItem,
  addWindow,
  ALREADY_ADDED,
  countsText,
  deleteGroup,
  deleteQuestion,
  deleteWindow,
  linkFromInput,
  removeItem,
  renameGroup,
  renameWindow,
  titleItem,
  ungroup,
} from "./shortcuts-edits.ts";

const tab = (id: string, url: string) => ({ id, url, title: id });

/** Two windows: Work with General (a) and Reading (b, c); Home with General (a). */
function fixture(): SavedWindow[] {
  return readShortcuts({
    windows: [
      {
        id: "w",
        name: "Work",
        groups: [
          { id: "general", items: [tab("a", "https://a.test/")] },
          {
            id: "r",
            name: "Reading",
            items: [tab("b", "https://b.test/"), tab("c", "https://c.test/")],
          },
        ],
      },
      { id: "h", name: "Home", groups: [{ id: "general", items: [tab("a2", "https://a.test/")] }] },
    ],
  });
}

/** Each window's groups as "name[item ids]". */
const shape = (windows: SavedWindow[] | null) =>
  windows?.map(
    (window) =>
      `${window.name}: ` +
      window.groups
        .map((group) => `${group.name}[${group.items.map((i) => i.id).join(",")}]`)
        .join(" "),
  ) ?? null;

describe("a typed link", () => {
  it.each<[string, string | null]>([
    ["  ", null],
    ["", null],
    ["example.test/a", "https://example.test/a"],
    ["  https://example.test  ", "https://example.test"],
    ["HTTP://example.test", "HTTP://example.test"],
    ["Https://example.test", "Https://example.test"],
    ["http:/example.test", "https://http:/example.test"],
    ["ftp://example.test", "https://ftp://example.test"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
  ])("%j → %j", (typed, link) => {
    expect(linkFromInput(typed)).toBe(link);
  });
});

describe("adding a tab", () => {
  it("stores a link typed without a scheme with HTTPS, titled by its host", () => {
    const added = addItem(fixture(), "w", "r", "www.news.test/today", "n");
    expect(added).toMatchObject({
      item: { id: "n", url: "https://www.news.test/today", title: "news.test" },
    });
    expect(added && "windows" in added && shape(added.windows)).toEqual([
      "Work: All Tabs[a] Reading[b,c,n]",
      "Home: All Tabs[a2]",
    ]);
  });

  it.each<[string, string, string]>([
    ["held by another group of the window", "general", "https://b.test/"],
    ["held by the same group", "r", "https://c.test/"],
    ["typed without the scheme it is held with", "r", "a.test/"],
  ])("refuses a URL %s", (_, group, url) => {
    expect(addItem(fixture(), "w", group, url, "n")).toEqual({ refused: ALREADY_ADDED });
  });

  it("accepts a URL that another window holds, and one differing by a slash", () => {
    const home = addItem(fixture(), "h", "general", "https://b.test/", "n");
    expect(home && "windows" in home && shape(home.windows)?.[1]).toBe("Home: All Tabs[a2,n]");
    expect(addItem(fixture(), "w", "r", "https://b.test", "n")).toHaveProperty("item");
  });

  it("does nothing with blank input or an unknown window", () => {
    expect(addItem(fixture(), "w", "r", "   ", "n")).toBeNull();
    expect(addItem(fixture(), "gone", "r", "a.test", "n")).toBeNull();
  });
});

describe("a tab's title from the service", () => {
  it("replaces the title of the tab with that id", () => {
    const titled = titleItem(fixture(), "b", "B page");
    expect(titled?.[0]?.groups[1]?.items[0]).toEqual({
      id: "b",
      url: "https://b.test/",
      title: "B page",
    });
  });

  it.each([
    ["the tab was removed meanwhile", "gone", "X"],
    ["the title is already that", "b", "b"],
  ])("changes nothing when %s", (_, id, title) => {
    expect(titleItem(fixture(), id, title)).toBeNull();
  });
});

describe("changing groups and windows", () => {
  it.each<[string, (w: SavedWindow[]) => SavedWindow[] | null, string[] | null]>([
    [
      "removing a tab",
      (w) => removeItem(w, "w", "r", "b"),
      ["Work: All Tabs[a] Reading[c]", "Home: All Tabs[a2]"],
    ],
    [
      "adding a group, trimmed",
      (w) => addGroup(w, "h", "  Later ", "g"),
      ["Work: All Tabs[a] Reading[b,c]", "Home: All Tabs[a2] Later[]"],
    ],
    ["adding a group with a blank name", (w) => addGroup(w, "h", "  ", "g"), null],
    [
      "renaming a window",
      (w) => renameWindow(w, "h", " House "),
      ["Work: All Tabs[a] Reading[b,c]", "House: All Tabs[a2]"],
    ],
    ["renaming a window to blank", (w) => renameWindow(w, "h", " "), null],
    [
      "renaming a group",
      (w) => renameGroup(w, "w", "r", "Papers"),
      ["Work: All Tabs[a] Papers[b,c]", "Home: All Tabs[a2]"],
    ],
    ["renaming General", (w) => renameGroup(w, "w", "general", "Loose"), null],
    [
      "ungrouping: the tabs join General at its end",
      (w) => ungroup(w, "w", "r"),
      ["Work: All Tabs[a,b,c]", "Home: All Tabs[a2]"],
    ],
    [
      "ungrouping General changes nothing",
      (w) => ungroup(w, "w", "general"),
      ["Work: All Tabs[a] Reading[b,c]", "Home: All Tabs[a2]"],
    ],
    [
      "deleting a group with its tabs",
      (w) => deleteGroup(w, "w", "r"),
      ["Work: All Tabs[a]", "Home: All Tabs[a2]"],
    ],
    [
      "deleting General changes nothing",
      (w) => deleteGroup(w, "w", "general"),
      ["Work: All Tabs[a] Reading[b,c]", "Home: All Tabs[a2]"],
    ],
    ["deleting a window", (w) => deleteWindow(w, "w"), ["Home: All Tabs[a2]"]],
    [
      "adding a window without a name",
      (w) => addWindow(w, "  ", "n"),
      ["Work: All Tabs[a] Reading[b,c]", "Home: All Tabs[a2]", "Window 3: All Tabs[]"],
    ],
    [
      "adding a named window",
      (w) => addWindow(w, " Trip ", "n"),
      ["Work: All Tabs[a] Reading[b,c]", "Home: All Tabs[a2]", "Trip: All Tabs[]"],
    ],
  ])("%s", (_, change, shown) => {
    const before = fixture();
    const kept = JSON.stringify(before);
    expect(shape(change(before))).toEqual(shown);
    expect(JSON.stringify(before)).toBe(kept);
  });

  it("a new window has the General group, unfolded", () => {
    expect(addWindow([], "", "n")).toEqual([
      {
        id: "n",
        name: "Window 1",
        collapsed: false,
        groups: [{ id: "general", name: "All Tabs", collapsed: false, items: [] }],
      },
    ]);
  });

  it("ungrouping a group whose tab the stored General also held leaves the tab once", () => {
    const windows = readShortcuts({
      windows: [
        {
          id: "w",
          name: "Work",
          groups: [
            { id: "general", items: [tab("b0", "https://b.test/")] },
            { id: "r", name: "Reading", items: [tab("b", "https://b.test/")] },
          ],
        },
      ],
    });
    const ungrouped = ungroup(windows, "w", "r");
    expect(shape(ungrouped)).toEqual(["Work: All Tabs[b]"]);
    expect(readShortcuts({ windows: ungrouped })).toEqual(ungrouped);
  });
});

describe("words", () => {
  it.each<["window" | "group", number, string]>([
    ["window", 0, "Delete this empty window?"],
    ["window", 1, "1 saved shortcut will be deleted with this window. Continue?"],
    ["window", 3, "3 saved shortcuts will be deleted with this window. Continue?"],
    ["group", 0, "Delete this empty group?"],
    ["group", 1, "1 saved shortcut will be deleted with this group. Continue?"],
    ["group", 2, "2 saved shortcuts will be deleted with this group. Continue?"],
  ])("deleting a %s of %i tabs asks %j", (what, count, question) => {
    expect(deleteQuestion(what, count)).toBe(question);
  });

  it.each<[SavedWindow[], string]>([
    [[], "0 windows · 0 tabs"],
    [fixture().slice(1), "1 window · 1 tab"],
    [fixture(), "2 windows · 4 tabs"],
  ])("counts %#", (windows, text) => {
    expect(countsText(windows)).toBe(text);
  });
});
