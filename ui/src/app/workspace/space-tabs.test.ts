import { describe, expect, it } from "vitest";
import type { PaneLeaf, PaneNode } from "../../data/spaces/pane-tree.ts";
import {
  ActivationMemory,
  closeTab,
  dropTab,
  followItem,
  followItems,
  openBuiltIn,
  openItem,
  reconcileBuiltInTabs,
  type TabState,
} from "./space-tabs.ts";
import type { TabRef } from "../../data/spaces/tabs.ts";

const LABELS: Record<string, string> = {
  todo: "Tasks",
  shortcuts: "Shortcuts",
  notes: "Notes",
  "daily-brief": "Daily Brief",
};
const ref = (id: string): TabRef => ({ id, label: LABELS[id] ?? id });

function leaf(id: string, tabs: string[], active = tabs[0] ?? ""): PaneLeaf {
  return { type: "leaf", id, tabs: tabs.map(ref), activeTab: active };
}

const row = (...children: PaneNode[]): PaneNode => ({
  type: "split",
  id: "s",
  direction: "row",
  children,
});

function shape(state: TabState): string {
  const draw = (node: PaneNode | null): string => {
    if (!node) return "null";
    if (node.type === "leaf") {
      return `${node.id}[${node.tabs.map((t) => (t.id === node.activeTab ? `${t.id}*` : t.id)).join(",")}]`;
    }
    return `(${node.children.map(draw).join(" ")})`;
  };
  return `${draw(state.layout)} closed:${state.closed_tabs.map((t) => t.id).join(",")}`;
}

describe("opening and closing tabs", () => {
  const twoPanes: TabState = {
    layout: row(leaf("a", ["todo", "notes"]), leaf("b", ["shortcuts"])),
    closed_tabs: [ref("daily-brief")],
  };

  it.each<[string, () => TabState, string]>([
    [
      "a built-in tab in the tree is shown where it is",
      () => openBuiltIn(twoPanes, ref("notes"), "b"),
      "(a[todo,notes*] b[shortcuts*]) closed:daily-brief",
    ],
    [
      "a closed built-in tab joins the active leaf and leaves the closed list",
      () => openBuiltIn(twoPanes, ref("daily-brief"), "b"),
      "(a[todo*,notes] b[shortcuts,daily-brief*]) closed:",
    ],
    [
      "an active leaf that is gone gives way to the first leaf",
      () => openBuiltIn(twoPanes, ref("daily-brief"), "gone"),
      "(a[todo,notes,daily-brief*] b[shortcuts*]) closed:",
    ],
    [
      "with no tree, the tab becomes a new leaf",
      () => openBuiltIn({ layout: null, closed_tabs: [ref("todo")] }, ref("todo"), null),
      "[todo*] closed:",
    ],
    [
      "an item goes next to Notes whatever leaf is active",
      () => openItem(twoPanes, { id: "note:1", label: "Plan" }, "b"),
      "(a[todo,notes,note:1*] b[shortcuts*]) closed:daily-brief",
    ],
    [
      "an item without Notes in the tree goes to the active leaf",
      () => openItem({ ...twoPanes, layout: leaf("b", ["shortcuts"]) }, ref("file:1"), "b"),
      "b[shortcuts,file:1*] closed:daily-brief",
    ],
    [
      "an open item is shown",
      () =>
        openItem(
          { ...twoPanes, layout: leaf("a", ["note:1", "todo"], "todo") },
          ref("note:1"),
          null,
        ),
      "a[note:1*,todo] closed:daily-brief",
    ],
    [
      "with no tree, an item becomes a new leaf",
      () => openItem({ layout: null, closed_tabs: [] }, ref("note:1"), null),
      "[note:1*] closed:",
    ],
  ])("%s", (_, run, expected) => {
    expect(shape(run()).replace(/n-[0-9a-f-]+/, "")).toBe(expected);
  });

  it("closing a built-in tab adds it to the closed list once", () => {
    const memory = new ActivationMemory();
    const state: TabState = { layout: leaf("a", ["todo", "notes"]), closed_tabs: [ref("notes")] };
    expect(shape(closeTab(state, "notes", memory))).toBe("a[todo*] closed:notes");
    expect(shape(closeTab(state, "todo", memory))).toBe("a[notes*] closed:notes,todo");
  });

  it("closing an item tab only removes it", () => {
    const state: TabState = { layout: leaf("a", ["todo", "note:1"]), closed_tabs: [] };
    expect(shape(closeTab(state, "note:1", new ActivationMemory()))).toBe("a[todo*] closed:");
  });

  it("closing the shown tab goes back to the tab shown before it", () => {
    const memory = new ActivationMemory();
    for (const tab of ["todo", "shortcuts", "notes", "shortcuts", "daily-brief"])
      memory.note("a", tab);
    const state: TabState = {
      layout: leaf("a", ["todo", "shortcuts", "notes", "daily-brief"], "daily-brief"),
      closed_tabs: [],
    };
    const closed = closeTab(state, "daily-brief", memory);
    expect(shape(closed)).toBe("a[todo,shortcuts*,notes] closed:daily-brief");
    // Without memory of the leaf, its last tab shows.
    expect(shape(closeTab(state, "daily-brief", new ActivationMemory()))).toBe(
      "a[todo,shortcuts,notes*] closed:daily-brief",
    );
  });

  it("closing the last tab leaves nothing open; opening any tab makes a fresh leaf", () => {
    const memory = new ActivationMemory();
    const empty = closeTab({ layout: leaf("a", ["todo"]), closed_tabs: [] }, "todo", memory);
    expect(shape(empty)).toBe("null closed:todo");
    const reopened = openBuiltIn(empty, ref("todo"), "a");
    expect(reopened.layout).toMatchObject({ type: "leaf", tabs: [ref("todo")], activeTab: "todo" });
    expect((reopened.layout as PaneLeaf).id).toMatch(/^n-/);
  });

  it("removing a tab from the Space takes it out of the tree and the closed list", () => {
    expect(shape(dropTab(twoPanes, "daily-brief"))).toBe("(a[todo*,notes] b[shortcuts*]) closed:");
    expect(shape(dropTab(twoPanes, "shortcuts"))).toBe("a[todo*,notes] closed:daily-brief");
  });
});

describe("activation memory", () => {
  it("remembers the last 50 tabs of each leaf", () => {
    const memory = new ActivationMemory();
    for (let i = 0; i < 60; i += 1) memory.note("a", `t${i}`);
    memory.note("b", "t0");
    expect(memory.latest("a", [ref("t0"), ref("t5")])).toBeNull();
    expect(memory.latest("a", [ref("t10"), ref("t12")])).toBe("t12");
    expect(memory.latest("b", [ref("t0")])).toBe("t0");
  });

  it("a tab shown again moves to the front", () => {
    const memory = new ActivationMemory();
    for (const tab of ["x", "y", "x"]) memory.note("a", tab);
    expect(memory.latest("a", [ref("x"), ref("y")])).toBe("x");
  });
});

describe("reconciling built-in tabs with a newer copy", () => {
  const previous: TabState = {
    layout: leaf("g1", ["todo", "notes"]),
    closed_tabs: [ref("shortcuts")],
  };

  it.each<[string, TabState, TabState, string]>([
    [
      "a tab removed elsewhere leaves the local tree",
      { layout: row(leaf("a", ["notes"]), leaf("b", ["todo"])), closed_tabs: [ref("shortcuts")] },
      { layout: leaf("g1", ["todo"]), closed_tabs: [ref("shortcuts")] },
      "b[todo*] closed:shortcuts",
    ],
    [
      "a tab removed elsewhere leaves the closed list",
      { layout: leaf("a", ["todo", "notes"]), closed_tabs: [ref("shortcuts")] },
      { layout: leaf("g1", ["todo", "notes"]), closed_tabs: [] },
      "a[todo*,notes] closed:",
    ],
    [
      "a tab added elsewhere joins the closed list",
      { layout: leaf("a", ["notes", "todo"]), closed_tabs: [ref("shortcuts")] },
      { layout: leaf("g1", ["todo", "notes", "daily-brief"]), closed_tabs: [ref("shortcuts")] },
      "a[notes*,todo] closed:shortcuts,daily-brief",
    ],
    [
      "a tab added elsewhere that is already here stays where it is",
      { layout: leaf("a", ["notes", "todo", "daily-brief"]), closed_tabs: [ref("shortcuts")] },
      { layout: leaf("g1", ["todo", "notes", "daily-brief"]), closed_tabs: [ref("shortcuts")] },
      "a[notes*,todo,daily-brief] closed:shortcuts",
    ],
    [
      "a tab moved between tree and closed list elsewhere changes nothing here",
      { layout: leaf("a", ["notes", "todo"]), closed_tabs: [ref("shortcuts")] },
      { layout: leaf("g1", ["shortcuts"]), closed_tabs: [ref("todo"), ref("notes")] },
      "a[notes*,todo] closed:shortcuts",
    ],
  ])("%s", (_, local, incoming, expected) => {
    expect(shape(reconcileBuiltInTabs(local, previous, incoming))).toBe(expected);
  });
});

describe("item tabs following their items", () => {
  const labels = (state: TabState) =>
    (state.layout?.type === "leaf" ? state.layout.tabs : []).map((tab) => tab.label);
  const open = (): TabState => ({
    layout: {
      type: "leaf",
      id: "a",
      tabs: [ref("notes"), { id: "note:1", label: "Plan" }, { id: "note:2", label: "Old" }],
      activeTab: "note:2",
    },
    closed_tabs: [],
  });

  it("relabels a renamed note's tab and leaves the state alone when nothing changed", () => {
    const memory = new ActivationMemory();
    expect(labels(followItem(open(), "note:2", "New", memory))).toEqual(["Notes", "Plan", "New"]);
    const same = open();
    expect(followItem(same, "note:2", "Old", memory)).toBe(same);
  });

  it("closes a deleted note's tab; its pane shows the tab shown before", () => {
    const memory = new ActivationMemory();
    memory.note("a", "note:1");
    memory.note("a", "note:2");
    expect(shape(followItem(open(), "note:2", null, memory))).toBe("a[notes,note:1*] closed:");
  });

  it("checks the tabs open when the notes were read against them; later tabs stay", () => {
    const state = open();
    const read = new Map([["2", "Renamed"]]);
    const followed = followItems(
      state,
      "note",
      read,
      new Set(["note:1", "note:2"]),
      new ActivationMemory(),
    );
    expect(shape(followed)).toBe("a[notes,note:2*] closed:");
    expect(labels(followed)).toEqual(["Notes", "Renamed"]);
    // note:1 opened after the read: it is not judged by it.
    expect(
      shape(followItems(state, "note", read, new Set(["note:2"]), new ActivationMemory())),
    ).toBe("a[notes,note:1,note:2*] closed:");
  });

  it("leaves tabs of other kinds alone", () => {
    const state: TabState = {
      ...open(),
      layout: {
        ...(open().layout as PaneLeaf),
        tabs: [ref("notes"), { id: "file:1", label: "a.pdf" }],
      },
    };
    expect(followItems(state, "note", new Map(), new Set(["file:1"]), new ActivationMemory())).toBe(
      state,
    );
  });
});
