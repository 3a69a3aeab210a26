import { describe, expect, it } from "vitest";
import { readShortcuts, type SavedWindow } from "./shortcuts-config.ts";
import {
  openGroup,
  openWindow,
  openWindows,
  windowEntries,
  type Opener,
} from "./open-shortcuts.ts";

const tab = (id: string, url: string) => ({ id, url, title: id });

const windows = readShortcuts({
  windows: [
    {
      id: "w1",
      name: "Work",
      groups: [
        { id: "r", name: "Reading", items: [tab("b", "https://b.test/")] },
        { id: "general", items: [tab("a", "https://a.test/")] },
        {
          id: "m",
          name: "Mail",
          items: [tab("c", "https://c.test/"), tab("d", "https://d.test/")],
        },
      ],
    },
    { id: "w2", name: "Empty", groups: [{ id: "g", name: "Nothing", items: [] }] },
    { id: "w3", name: "Home", groups: [{ id: "general", items: [tab("e", "https://e.test/")] }] },
  ],
});
const [work, empty] = windows as [SavedWindow, SavedWindow];

/** An opener whose extension answers `takes` per request, writing every step into one log. */
function recording(takes: boolean | ((call: number) => boolean)) {
  const log: string[] = [];
  let calls = 0;
  const answer = async () => {
    calls += 1;
    // A request is answered later than its caller moves on, unless the caller waits for it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return typeof takes === "function" ? takes(calls) : takes;
  };
  const opener: Opener = {
    openAll: async (urls) => {
      log.push(`all ${urls.join(" ")}`);
      return answer();
    },
    openGeneral: async (tabs, link) => {
      log.push(
        `general ${link.spaceId}/${link.windowId} ` +
          tabs.map((t) => `${t.url}@${t.groupName ?? "-"}`).join(" "),
      );
      const taken = await answer();
      log.push(`answered ${link.windowId}`);
      return taken;
    },
    openSeparately: async (urls, showNudge) => {
      showNudge(urls.length);
      log.push(`separately ${urls.join(" ")}`);
    },
  };
  const nudges: number[] = [];
  return { log, opener, nudge: (count: number) => void nudges.push(count), nudges };
}

describe("a window's tabs for the extension", () => {
  it("follow the groups in order, General's with no group name", () => {
    expect(windowEntries(work)).toEqual([
      { url: "https://b.test/", groupName: "Reading" },
      { url: "https://a.test/", groupName: null },
      { url: "https://c.test/", groupName: "Mail" },
      { url: "https://d.test/", groupName: "Mail" },
    ]);
  });
});

describe("opening", () => {
  it("a window the extension takes: one request linked to the Space and window", async () => {
    const { log, opener, nudge, nudges } = recording(true);
    await openWindow(work, "s1", nudge, opener);
    expect(log).toEqual([
      "general s1/w1 https://b.test/@Reading https://a.test/@- https://c.test/@Mail https://d.test/@Mail",
      "answered w1",
    ]);
    expect(nudges).toEqual([]);
  });

  it("a window the extension does not take opens its tabs separately, in order, with the nudge", async () => {
    const { log, opener, nudge, nudges } = recording(false);
    await openWindow(work, "s1", nudge, opener);
    expect(log.at(-1)).toBe(
      "separately https://b.test/ https://a.test/ https://c.test/ https://d.test/",
    );
    expect(nudges).toEqual([4]);
  });

  it("a window whose groups are all empty sends nothing and opens nothing", async () => {
    const { log, opener, nudge } = recording(false);
    await openWindow(empty, "s1", nudge, opener);
    expect(log).toEqual([]);
  });

  it("all windows in turn, each answered before the next; the nudge counts the last fallback", async () => {
    const { log, opener, nudge, nudges } = recording((call) => call === 2);
    await openWindows(windows, "s1", nudge, opener);
    expect(log).toEqual([
      expect.stringMatching(/^general s1\/w1 /),
      "answered w1",
      "separately https://b.test/ https://a.test/ https://c.test/ https://d.test/",
      "general s1/w3 https://e.test/@-",
      "answered w3",
    ]);
    expect(nudges).toEqual([4]);
  });

  it.each<[string, boolean, string[], number[]]>([
    ["takes", true, ["all https://c.test/ https://d.test/"], []],
    [
      "does not take",
      false,
      ["all https://c.test/ https://d.test/", "separately https://c.test/ https://d.test/"],
      [2],
    ],
  ])("a group the extension %s", async (_, takes, steps, shownNudges) => {
    const { log, opener, nudge, nudges } = recording(takes);
    await openGroup(work.groups[2]!, nudge, opener);
    expect(log).toEqual(steps);
    expect(nudges).toEqual(shownNudges);
  });

  it("an empty group sends nothing", async () => {
    const { log, opener, nudge } = recording(false);
    await openGroup(empty.groups[1]!, nudge, opener);
    expect(log).toEqual([]);
  });
});
