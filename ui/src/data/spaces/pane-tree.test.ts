import { describe, expect, it } from "vitest";
import {
  activateTab,
  allLeaves,
  allTabs,
  appendTab,
  canSplitWith,
  findLeafWithTab,
  findNode,
  firstLeaf,
  insertItemTab,
  moveTabToBar,
  moveTabToEdge,
  normaliseLayout,
  relabelTab,
  removeTab,
  resizeWeights,
  setSizes,
  splitLeaf,
  topRightLeaf,
  type PaneLeaf,
  type PaneNode,
  type PaneSplit,
  type Side,
} from "./pane-tree.ts";

const LABELS: Record<string, string> = {
  todo: "Tasks",
  shortcuts: "Shortcuts",
  notes: "Notes",
  "daily-brief": "Daily Brief",
};

function leaf(id: string, tabs: string[], active = tabs[0] ?? ""): PaneLeaf {
  return {
    type: "leaf",
    id,
    tabs: tabs.map((tab) => ({ id: tab, label: LABELS[tab] ?? tab })),
    activeTab: active,
  };
}

function split(
  id: string,
  direction: "row" | "column",
  children: PaneNode[],
  sizes?: number[],
): PaneSplit {
  return sizes
    ? { type: "split", id, direction, children, sizes }
    : { type: "split", id, direction, children };
}

/** A compact picture of a tree: leaves as "id[tab,tab*]" with the active tab starred. */
function shape(tree: PaneNode | null): string {
  if (!tree) return "null";
  if (tree.type === "leaf") {
    const tabs = tree.tabs.map((tab) => (tab.id === tree.activeTab ? `${tab.id}*` : tab.id));
    return `${tree.id}[${tabs.join(",")}]`;
  }
  const sizes = tree.sizes ? `:${tree.sizes.join("/")}` : "";
  return `${tree.direction}(${tree.children.map(shape).join(" ")})${sizes}`;
}

let counter = 0;
const ids = () => `x${++counter}`;

// Two leaves side by side, the right one stacked over a third.
const three = split("s1", "row", [
  leaf("a", ["todo", "notes", "note:1"], "notes"),
  split("s2", "column", [leaf("b", ["shortcuts"]), leaf("c", ["daily-brief", "file:9"])]),
]);

describe("normalising a stored layout", () => {
  it.each<[string, unknown, string]>([
    ["a sound tree stays as it is", three, shape(three)],
    ["nothing stored", null, "null"],
    ["not a tree", "leaf", "null"],
    [
      "a tab held twice keeps its first place",
      split("s", "row", [leaf("a", ["todo", "notes"]), leaf("b", ["notes", "shortcuts"])]),
      "row(a[todo*,notes] b[shortcuts*])",
    ],
    [
      "a leaf left without tabs goes, and its split with it",
      split("s", "row", [leaf("a", ["todo"]), leaf("b", [])]),
      "a[todo*]",
    ],
    ["a stored calendar tab is dropped", leaf("a", ["calendar", "todo"], "calendar"), "a[todo*]"],
    ["a leaf holding only the calendar disappears", leaf("a", ["calendar"]), "null"],
    [
      "a split with one child becomes that child",
      split("s", "column", [leaf("a", ["todo", "notes"], "notes")], [3]),
      "a[todo,notes*]",
    ],
    ["a split with no children disappears", split("s", "row", []), "null"],
    [
      "an active tab that is not in the leaf becomes its last tab",
      leaf("a", ["todo", "notes"], "shortcuts"),
      "a[todo,notes*]",
    ],
    [
      "sizes follow the children that stay",
      split("s", "row", [leaf("a", ["todo"]), leaf("b", []), leaf("c", ["notes"])], [1, 2, 3]),
      "row(a[todo*] c[notes*]):1/3",
    ],
    [
      "sizes that do not fit are dropped",
      split("s", "row", [leaf("a", ["todo"]), leaf("c", ["notes"])], [1, -2]),
      "row(a[todo*] c[notes*])",
    ],
    [
      "tabs that are not tab refs are dropped",
      { type: "leaf", id: "a", tabs: [null, { id: "" }, { id: "todo" }, 4], activeTab: "todo" },
      "a[todo*]",
    ],
  ])("%s", (_, stored, expected) => {
    expect(shape(normaliseLayout(stored))).toBe(expected);
  });

  it("gives a repeated node id a fresh one", () => {
    const stored = split("g1", "row", [leaf("g1", ["todo"]), leaf("g1", ["notes"])]);
    const ids = allLeaves(normaliseLayout(stored))
      .map((node) => node.id)
      .concat(normaliseLayout(stored)?.id ?? "");
    expect(ids[0]).toMatch(/^n-[0-9a-f-]{36}$/);
    expect(ids[1]).toMatch(/^n-/);
    expect(ids[0]).not.toBe(ids[1]);
    expect(ids[2]).toBe("g1");
  });

  it("keeps a tab without a label with an empty one", () => {
    const tree = normaliseLayout({
      type: "leaf",
      id: "a",
      tabs: [{ id: "note:1" }],
      activeTab: "",
    });
    expect(allTabs(tree)).toEqual([{ id: "note:1", label: "" }]);
  });
});

describe("finding in a tree", () => {
  it("walks leaves and tabs depth-first", () => {
    expect(allLeaves(three).map((node) => node.id)).toEqual(["a", "b", "c"]);
    expect(allTabs(three).map((tab) => tab.id)).toEqual([
      "todo",
      "notes",
      "note:1",
      "shortcuts",
      "daily-brief",
      "file:9",
    ]);
  });

  it.each([
    ["file:9", "c"],
    ["todo", "a"],
    ["calendar", null],
  ])("the leaf holding %s is %s", (tab, expected) => {
    expect(findLeafWithTab(three, tab)?.id ?? null).toBe(expected);
  });

  it.each([
    ["s2", "column(b[shortcuts*] c[daily-brief*,file:9])"],
    ["b", "b[shortcuts*]"],
    ["nowhere", "null"],
  ])("node %s", (id, expected) => {
    expect(shape(findNode(three, id))).toBe(expected);
  });

  it.each<[string, PaneNode | null, string | null, string | null]>([
    ["no tree", null, null, null],
    ["one leaf", leaf("a", ["todo"]), "a", "a"],
    ["a row, then a column on its right", three, "a", "b"],
    [
      "a column whose top is a row",
      split("s", "column", [
        split("t", "row", [leaf("a", ["todo"]), leaf("b", ["notes"])]),
        leaf("c", ["shortcuts"]),
      ]),
      "a",
      "b",
    ],
  ])("first and top-right leaf: %s", (_, tree, first, corner) => {
    expect(firstLeaf(tree)?.id ?? null).toBe(first);
    expect(topRightLeaf(tree)?.id ?? null).toBe(corner);
  });
});

describe("changing a tree", () => {
  it.each<[string, (tree: PaneNode) => PaneNode | null, string]>([
    ["activate a tab of the leaf", (t) => activateTab(t, "a", "note:1"), "a[todo,notes,note:1*]"],
    ["activate a tab of another leaf: no change", (t) => activateTab(t, "a", "shortcuts"), "same"],
    ["activate the active tab: no change", (t) => activateTab(t, "a", "notes"), "same"],
    [
      "an item goes after Notes and the items following it",
      (t) => insertItemTab(t, "a", { id: "file:2", label: "b.pdf" }),
      "a[todo,notes,note:1,file:2*]",
    ],
    [
      "an item in a leaf without Notes goes at the end",
      (t) => insertItemTab(t, "c", { id: "note:3", label: "" }),
      "c[daily-brief,file:9,note:3*]",
    ],
    [
      "an item already there: no change",
      (t) => insertItemTab(t, "a", { id: "note:1", label: "" }),
      "same",
    ],
    [
      "append a built-in tab",
      (t) => appendTab(t, "b", { id: "notes2", label: "N" }),
      "b[shortcuts,notes2*]",
    ],
    ["relabel a tab", (t) => relabelTab(t, "note:1", "Minutes"), "relabelled"],
    ["relabel to the same label: no change", (t) => relabelTab(t, "note:1", "note:1"), "same"],
    ["relabel a tab that is not there: no change", (t) => relabelTab(t, "note:4", "x"), "same"],
    ["remove an inactive tab", (t) => removeTab(t, "todo"), "a[notes*,note:1]"],
    ["remove the active tab: the last tab shows", (t) => removeTab(t, "notes"), "a[todo,note:1*]"],
    [
      "remove the only tab: leaf and split collapse",
      (t) => removeTab(t, "shortcuts"),
      "row(a[todo,notes*,note:1] c[daily-brief*,file:9])",
    ],
    ["remove a tab that is not there: no change", (t) => removeTab(t, "calendar"), "same"],
  ])("%s", (_, change, expected) => {
    const before = JSON.stringify(three);
    const after = change(three);
    expect(JSON.stringify(three)).toBe(before);
    if (expected === "same") {
      expect(after).toBe(three);
    } else if (expected === "relabelled") {
      expect(findLeafWithTab(after, "note:1")?.tabs[2]).toEqual({ id: "note:1", label: "Minutes" });
      // Untouched branches are shared.
      expect((after as PaneSplit).children[1]).toBe(three.children[1]);
    } else {
      expect(shape(after)).toContain(expected);
    }
  });

  it("removing the last tab of the only leaf leaves nothing", () => {
    expect(removeTab(leaf("a", ["todo"]), "todo")).toBeNull();
  });

  it("removing a tab keeps the sizes of the children that stay", () => {
    const tree = split(
      "s",
      "row",
      [leaf("a", ["todo"]), leaf("b", ["notes"]), leaf("c", ["shortcuts"])],
      [2, 1, 3],
    );
    expect(shape(removeTab(tree, "notes"))).toBe("row(a[todo*] c[shortcuts*]):2/3");
  });

  it.each<[Side, string]>([
    ["left", "row(x1[notes*] a[todo*]):1/1"],
    ["right", "row(a[todo*] x1[notes*]):1/1"],
    ["top", "column(x1[notes*] a[todo*]):1/1"],
    ["bottom", "column(a[todo*] x1[notes*]):1/1"],
  ])("splitting a leaf on the %s", (side, expected) => {
    counter = 0;
    const after = splitLeaf(leaf("a", ["todo"]), "a", side, { id: "notes", label: "Notes" }, ids);
    expect(shape(after)).toBe(expected);
    expect(after?.id).toBe("x2");
  });

  it("sets the sizes of a split only when they fit its children", () => {
    expect(shape(setSizes(three, "s1", [3, 1]))).toMatch(/:3\/1$/);
    expect(setSizes(three, "s1", [1, 2, 3])).toBe(three);
    expect(setSizes(three, "a", [1])).toBe(three);
  });
});

describe("dropping a tab on a tab bar", () => {
  const bar = leaf("a", ["todo", "shortcuts", "notes"], "todo");

  it.each<[string, string, number, string]>([
    ["right after itself: order unchanged", "todo", 1, "a[todo*,shortcuts,notes]"],
    ["on its own place", "shortcuts", 1, "a[todo,shortcuts*,notes]"],
    ["to the end", "todo", 3, "a[shortcuts,notes,todo*]"],
    ["to the front", "notes", 0, "a[notes*,todo,shortcuts]"],
    ["past its place, reduced by one", "todo", 2, "a[shortcuts,todo*,notes]"],
    ["beyond the end", "todo", 9, "a[shortcuts,notes,todo*]"],
  ])("within its leaf, %s", (_, tab, index, expected) => {
    expect(shape(moveTabToBar(bar, tab, "a", index))).toBe(expected);
  });

  it("to another leaf: inserted at the index and shown; the source shows its last tab", () => {
    const tree = split("s", "row", [
      leaf("a", ["todo", "notes", "shortcuts"], "notes"),
      leaf("b", ["daily-brief"]),
    ]);
    expect(shape(moveTabToBar(tree, "notes", "b", 0))).toBe(
      "row(a[todo,shortcuts*] b[notes*,daily-brief])",
    );
  });

  it("the only tab of a leaf moved away collapses its leaf", () => {
    const tree = split("s", "row", [leaf("a", ["todo"]), leaf("b", ["notes"])]);
    expect(shape(moveTabToBar(tree, "todo", "b", 1))).toBe("b[notes,todo*]");
  });

  it("an unknown tab or leaf changes nothing", () => {
    expect(moveTabToBar(bar, "calendar", "a", 0)).toBe(bar);
    expect(moveTabToBar(bar, "todo", "zz", 0)).toBe(bar);
  });
});

describe("dropping a tab on the edge of a pane", () => {
  it.each<[string, PaneNode, string, string, boolean]>([
    ["own leaf with one tab", leaf("a", ["todo"]), "todo", "a", false],
    ["own leaf with more tabs", leaf("a", ["todo", "notes"]), "todo", "a", true],
    [
      "another leaf",
      split("s", "row", [leaf("a", ["todo"]), leaf("b", ["notes"])]),
      "todo",
      "b",
      true,
    ],
    ["a tab that is not there", leaf("a", ["todo"]), "notes", "a", false],
    ["a split instead of a leaf", three, "todo", "s2", false],
  ])("%s: edge zones %s", (_, tree, tab, target, expected) => {
    expect(canSplitWith(tree, tab, target)).toBe(expected);
  });

  it("splits its own leaf and puts the tab alone on that side", () => {
    counter = 0;
    const after = moveTabToEdge(leaf("a", ["todo", "notes"], "todo"), "todo", "a", "right", ids);
    expect(shape(after)).toBe("row(a[notes*] x1[todo*]):1/1");
  });

  it("moves the only tab of another leaf, whose leaf collapses", () => {
    counter = 0;
    const tree = split("s", "row", [leaf("a", ["todo"]), leaf("b", ["notes", "shortcuts"])]);
    expect(shape(moveTabToEdge(tree, "todo", "b", "bottom", ids))).toBe(
      "column(b[notes*,shortcuts] x1[todo*]):1/1",
    );
  });

  it("does nothing where no zone is shown", () => {
    const tree = leaf("a", ["todo"]);
    expect(moveTabToEdge(tree, "todo", "a", "left")).toBe(tree);
  });
});

describe("resizing with a divider", () => {
  it.each<[string, number[], number, number, number, number[]]>([
    ["moves weight from the right child to the left", [1, 1], 0, 100, 1000, [1.2, 0.8]],
    ["and back", [1, 1], 0, -100, 1000, [0.8, 1.2]],
    ["stops at 5 % of the total", [1, 1], 0, 2000, 1000, [1.9, 0.1]],
    ["also on the other side", [1, 1], 0, -2000, 1000, [0.1, 1.9]],
    ["between later children, the others untouched", [1, 2, 1], 1, 200, 800, [1, 2.8, 0.2]],
    ["a child already at the minimum does not shrink", [1.9, 0.1], 0, 10, 100, [1.9, 0.1]],
    ["a zero-sized container changes nothing", [1, 1], 0, 50, 0, [1, 1]],
    ["no child after the divider changes nothing", [1, 1], 1, 50, 100, [1, 1]],
  ])("%s", (_, sizes, index, delta, container, expected) => {
    const after = resizeWeights(sizes, index, delta, container);
    expect(after).toHaveLength(expected.length);
    after.forEach((weight, i) => expect(weight).toBeCloseTo(expected[i] as number, 9));
  });
});
