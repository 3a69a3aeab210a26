import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { makeOpener } from "../lib/opener.js";

// A browser kept in memory, with the parts of the extension APIs the opener uses.
function fakeBrowser() {
  let nextId = 1;
  const windows = new Map(); // id → {id, focused, tabs: [{id, url, groupId}]}
  const groups = new Map(); // id → title
  const session = {};
  let sessionWrites = 0;
  const focus = (id) => {
    for (const w of windows.values()) w.focused = w.id === id;
  };
  const newTab = (url) => ({ id: nextId++, url, groupId: -1 });
  const chrome = {
    windows: {
      async getAll() {
        return [...windows.values()].map((w) => ({ id: w.id, focused: w.focused }));
      },
      async get(id) {
        if (!windows.has(id)) throw new Error(`No window with id: ${id}.`);
        return { id };
      },
      async create({ url, focused }) {
        const w = { id: nextId++, focused: false, tabs: url.map(newTab) };
        windows.set(w.id, w);
        if (focused) focus(w.id);
        return { id: w.id, tabs: w.tabs.map((t) => ({ ...t })) };
      },
      async update(id, { focused }) {
        if (focused) focus(id);
      },
    },
    tabs: {
      async create({ windowId, url }) {
        windows.get(windowId).tabs.push(newTab(url));
      },
      async query({ windowId }) {
        return windows.get(windowId).tabs;
      },
      async group({ tabIds }) {
        const id = nextId++;
        for (const w of windows.values()) {
          for (const t of w.tabs) if (tabIds.includes(t.id)) t.groupId = id;
        }
        groups.set(id, "");
        return id;
      },
    },
    tabGroups: {
      async update(id, { title }) {
        groups.set(id, title);
      },
    },
    storage: {
      session: {
        async get(key) {
          return key in session ? { [key]: structuredClone(session[key]) } : {};
        },
        async set(values) {
          sessionWrites += 1;
          Object.assign(session, structuredClone(values));
        },
      },
    },
  };
  // Each window as its tabs: [url, group title or null].
  const shown = () =>
    [...windows.values()].map((w) => ({
      focused: w.focused,
      tabs: w.tabs.map((t) => [t.url, t.groupId === -1 ? null : groups.get(t.groupId)]),
    }));
  return { chrome, windows, shown, sessionWrites: () => sessionWrites };
}

const general = (tabs, link = null) => ({ type: "open-general", tabs, link });
const tab = (url, groupName = null) => ({ url, groupName });
const saved = { spaceId: "s1", windowId: "w1" };

describe("opening", () => {
  let browser, opener;
  beforeEach(() => {
    browser = fakeBrowser();
    opener = makeOpener(browser.chrome);
  });

  it("a group's tabs with no window open: one new window holding them", async () => {
    assert.equal(await opener.run({ type: "open-all", urls: ["a", "b"] }), true);
    assert.deepEqual(browser.shown(), [
      {
        focused: true,
        tabs: [
          ["a", null],
          ["b", null],
        ],
      },
    ]);
  });

  it("a group's tabs go to the focused window, which stays in front", async () => {
    await opener.run(general([tab("x")]));
    await opener.run(general([tab("y")]));
    const [first] = browser.windows.keys();
    await browser.chrome.windows.update(first, { focused: true });
    await opener.run({ type: "open-all", urls: ["a"] });
    assert.deepEqual(
      browser.shown().map((w) => [w.focused, w.tabs.map(([url]) => url)]),
      [
        [true, ["x", "a"]],
        [false, ["y"]],
      ],
    );
  });

  it("a saved window: a new window, its tabs grouped by name", async () => {
    await opener.run(
      general([tab("a"), tab("b", "Reading"), tab("c", "Work"), tab("d", "Reading")]),
    );
    assert.deepEqual(browser.shown(), [
      {
        focused: true,
        tabs: [
          ["a", null],
          ["b", "Reading"],
          ["d", "Reading"],
          ["c", "Work"],
        ],
      },
    ]);
  });

  const again = [
    ["the same saved window while it is open: brought to the front", saved, saved, 2, true],
    [
      "another saved window of the same Space: a window of its own",
      saved,
      { spaceId: "s1", windowId: "w2" },
      3,
      false,
    ],
    ["without a link: a new window each time", null, null, 3, false],
  ];
  for (const [name, firstLink, secondLink, windowCount, firstInFront] of again) {
    it(name, async () => {
      await opener.run(general([tab("a")], firstLink));
      await opener.run(general([tab("other")])); // now in front
      await opener.run(general([tab("a")], secondLink));
      const shown = browser.shown();
      assert.equal(shown.length, windowCount);
      assert.equal(shown[0].focused, firstInFront);
    });
  }

  it("a saved window whose browser window has gone opens anew", async () => {
    await opener.run(general([tab("a")], saved));
    const [first] = browser.windows.keys();
    browser.windows.delete(first); // closed while the worker was stopped, so never forgotten
    await opener.run(general([tab("a")], saved));
    assert.equal(browser.windows.size, 1);
  });

  it("forgets the saved windows a closed browser window stood for, and only those", async () => {
    await opener.run(general([tab("a")], saved));
    await opener.run(general([tab("b")], { spaceId: "s2", windowId: "w1" }));
    const [first, second] = browser.windows.keys();
    await opener.windowClosed(first);
    const { links } = await browser.chrome.storage.session.get("links");
    assert.deepEqual(links, { "s2/w1": second });
  });

  it("writes nothing when a window that stood for no saved window closes", async () => {
    await opener.run(general([tab("a")], saved));
    await opener.run({ type: "open-all", urls: ["https://b.example/"] });
    const writes = browser.sessionWrites();
    await opener.windowClosed(9999);
    assert.equal(browser.sessionWrites(), writes);
    const { links } = await browser.chrome.storage.session.get("links");
    assert.deepEqual(Object.keys(links), ["s1/w1"]);
  });
});
