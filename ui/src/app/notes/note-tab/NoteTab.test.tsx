// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MergeFacts, NoteEditorControl, NoteEditorProps } from "../editor/editor-props.ts";
import type { AccountData } from "../../account-data.ts";
import type { NoteOps } from "../../../data/notes/note-ops.ts";
import type { TextFields } from "../../../data/notes/note-queue.ts";
import type { StoredNote } from "../../../data/store/notes.ts";
import { beforeLeave } from "../../../data/sync/index.ts";
import { fakeLive } from "../../../data/live/testing.ts";
import { ORIGIN_ID } from "../../../data/origin.ts";
import type { ServiceRecord } from "../../../data/api/client.ts";
import { markCreated } from "../new-notes.ts";
import { tabStage, typeInto, wait } from "../tab-testing.tsx";
import { NoteTab } from "./NoteTab.tsx";

// The editor is another component's business: a stand-in records what the tab gives it.
const editor: { props: NoteEditorProps | null } = { props: null };
vi.mock("./lazy-editor.tsx", () => ({
  LazyNoteEditor: (props: NoteEditorProps) => {
    editor.props = props;
    return <div className="editor-stand-in" />;
  },
}));

const NOTE: StoredNote = {
  id: "n1",
  space_id: "s1",
  title: "Plan",
  content: "<p>text</p>",
  page_count: 3,
  created_at: null,
  updated_at: null,
  revision: 4,
  folder_id: null,
};

/** NoteOps as the tab uses it, recording each call; saves answer when the test says. */
function fakeNotes() {
  const calls: unknown[][] = [];
  let kept = false;
  let failSaves = false;
  const heard = new Set<() => void>();
  const notes = {
    note: async () => ({ ...NOTE, id }),
    onNotes: (_spaceId: string, listener: () => void) => {
      heard.add(listener);
      return () => heard.delete(listener);
    },
    edited: (...args: unknown[]) => calls.push(["edited", ...args]),
    saveText: async (id: string, fields: TextFields) => {
      calls.push(["saveText", id, fields]);
      if (failSaves) throw new TypeError("fetch failed");
      return null;
    },
    savePageCount: async (...args: unknown[]) => void calls.push(["savePageCount", ...args]),
    delete: async (...args: unknown[]) => void calls.push(["delete", ...args]),
    keptHere: () => kept,
    keep: async (id: string, fields: TextFields) => {
      calls.push(["keep", id, fields]);
      return kept;
    },
    saveLeaving: async (...args: unknown[]) => void calls.push(["saveLeaving", ...args]),
    arrived: async (...args: unknown[]) => void calls.push(["arrived", ...args]),
    conflict: async () => conflict,
    conflicted: () => conflict !== null,
    onConflict: () => () => {},
    serviceNote: async () => service,
    resolveConflict: async (...args: unknown[]) => {
      calls.push(["resolveConflict", ...args]);
      conflict = null;
      return true;
    },
  };
  let conflict: Awaited<ReturnType<NoteOps["conflict"]>> = null;
  let service: ServiceRecord = { ...NOTE, id };
  return {
    notes: notes as unknown as NoteOps,
    calls,
    keepHere: (value: boolean) => (kept = value),
    failSaves: (value: boolean) => (failSaves = value),
    /** Text sent from here that the service refused, and the note the service has now. */
    conflicting: (
      base: { revision: number; title: string; content: string },
      now: ServiceRecord,
    ) => {
      conflict = { base, editedAt: "2026-03-02T10:00:00.000Z" };
      service = now;
    },
    /** A change to the Space's notes, as NoteOps tells it. */
    tellChange: () => act(async () => heard.forEach((listener) => listener())),
  };
}

const stage = tabStage();
// Each test opens a note of its own: the page's savers outlive a test's views while they retry.
let notes = 0;
let id = "";

beforeEach(() => {
  id = `n${++notes}`;
  editor.props = null;
});

async function open(
  fake: ReturnType<typeof fakeNotes>,
  sync: AccountData["sync"] = null,
  hub = fakeLive().hub,
) {
  await stage.render({ notes: fake.notes, sync, hub }, NoteTab, {
    id: `note:${id}`,
    label: "Plan",
  });
  return {
    title: () =>
      stage.container().querySelector<HTMLInputElement>(".note-header__title") as HTMLInputElement,
    status: () => stage.container().querySelector(".note-header__status")?.textContent,
  };
}

const saves = (calls: unknown[][]) => calls.filter((call) => call[0] === "saveText");

/** The account's local copy and note queue, as far as a note's ink reaches them. */
function fakeSync() {
  const calls: unknown[][] = [];
  const copy = {
    noteStrokes: async (noteId: string) => (calls.push(["noteStrokes", noteId]), []),
    onChange: () => () => {},
    saveOps: async () => true,
    saveStrokes: async () => true,
  };
  const notes = {
    copy,
    inkNote: async (noteId: string) => (calls.push(["inkNote", noteId]), true),
  };
  return { sync: { notes } as unknown as AccountData["sync"], calls };
}

describe("the note's ink", () => {
  it("is read from the account's copy, made once, and marks the note inked after saving", async () => {
    const { sync, calls } = fakeSync();
    const tab = await open(fakeNotes(), sync);
    const ink = editor.props?.ink;
    expect(ink).toBeDefined();
    await typeInto(tab.title(), "Plans");
    expect(editor.props?.ink).toBe(ink);
    await act(async () => void (await ink!.source.load()));
    ink!.saver.markInked?.();
    await wait(600);
    expect(calls).toEqual([
      ["noteStrokes", id],
      ["inkNote", id],
    ]);
  });

  it("is not there on a page without a local copy", async () => {
    await open(fakeNotes());
    expect(editor.props).toBeDefined();
    expect(editor.props?.ink).toBeUndefined();
  });
});

describe("the note tab", () => {
  it("shows the note's title and gives the editor the note", async () => {
    const fake = fakeNotes();
    const tab = await open(fake);
    expect(tab.title().value).toBe("Plan");
    expect(tab.title().placeholder).toBe("Untitled note");
    expect(tab.status()).toBe("Saved");
    expect(editor.props).toMatchObject({
      noteId: id,
      initialHtml: "<p>text</p>",
      pageCount: 3,
      active: true,
    });
    await act(async () => editor.props?.savePageCount(5));
    expect(fake.calls).toContainEqual(["savePageCount", id, 5]);
  });

  it("shows typing in the Space's lists at once and saves it once typing pauses", async () => {
    const fake = fakeNotes();
    const tab = await open(fake);
    await typeInto(tab.title(), "Plans");
    await act(async () => editor.props?.onChange("<p>\uFEFFmore</p>"));
    expect(fake.calls).toContainEqual(["edited", "s1", id, { title: "Plans" }]);
    expect(fake.calls).toContainEqual(["edited", "s1", id, { content: "<p>more</p>" }]);
    expect(tab.status()).toBe("Saving…");
    await wait(599);
    expect(saves(fake.calls)).toEqual([]);
    await wait(1);
    expect(saves(fake.calls)).toEqual([
      ["saveText", id, { title: "Plans", content: "<p>more</p>" }],
    ]);
    expect(tab.status()).toBe("Saved");
  });

  it.each<[string, boolean, string]>([
    ["a failed save", false, "Not saved yet"],
    ["text kept on this device only", true, "Saved on this computer"],
  ])("says so after %s", async (_, kept, text) => {
    const fake = fakeNotes();
    fake.failSaves(!kept);
    fake.keepHere(kept);
    const tab = await open(fake);
    await typeInto(tab.title(), "x");
    await wait(600);
    expect(tab.status()).toBe(text);
  });

  it("says the text reached the service once a change to the Space's notes tells so", async () => {
    const fake = fakeNotes();
    fake.keepHere(true);
    const tab = await open(fake);
    await typeInto(tab.title(), "x");
    await wait(600);
    expect(tab.status()).toBe("Saved on this computer");
    fake.keepHere(false);
    await fake.tellChange();
    expect(tab.status()).toBe("Saved");
  });

  it("focuses the title of a note just created", async () => {
    markCreated(id);
    const tab = await open(fakeNotes());
    expect(document.activeElement).toBe(tab.title());
  });

  it("deletes the note once the user confirms, without saving what was typed", async () => {
    const fake = fakeNotes();
    const tab = await open(fake);
    await typeInto(tab.title(), "gone soon");
    const button = stage.container().querySelector<HTMLButtonElement>("[aria-label='Delete note']");
    await act(async () => button?.click());
    const dialog = document.querySelector("[role=alertdialog]");
    expect(dialog?.textContent).toContain("Delete this note?");
    expect(dialog?.textContent).toContain("This can't be undone.");
    const confirm = [...(dialog?.querySelectorAll("button") ?? [])].find(
      (b) => b.textContent === "Delete",
    );
    await act(async () => confirm?.click());
    await wait(1000);
    expect(fake.calls).toContainEqual(["delete", "s1", id]);
    expect(saves(fake.calls)).toEqual([]);
  });

  it("saves what is pending when it closes", async () => {
    const fake = fakeNotes();
    const tab = await open(fake);
    await typeInto(tab.title(), "closing");
    stage.unmount();
    await act(async () => {});
    expect(saves(fake.calls)).toEqual([["saveText", id, { title: "closing" }]]);
  });

  it.each<[string, boolean, unknown[][]]>([
    ["queues what could not be saved in the copy before the page goes", true, []],
    ["puts it back and tries again when the copy does not take it", false, [["saveText"]]],
  ])("%s", async (_, copyTakes, later) => {
    const fake = fakeNotes();
    const tab = await open(fake);
    fake.failSaves(true);
    await typeInto(tab.title(), "unsent");
    fake.keepHere(copyTakes);
    await act(async () => beforeLeave.runBeforeLeave());
    expect(fake.calls.filter((call) => call[0] === "keep")).toEqual([
      ["keep", id, { title: "unsent" }],
    ]);
    // The flush before, and with no copy to take it, one more try.
    const after = saves(fake.calls)
      .slice(1)
      .map((call) => [call[0]]);
    expect(after).toEqual(later);
  });

  it("hands what is pending to a request that outlives a hidden page", async () => {
    const fake = fakeNotes();
    const tab = await open(fake);
    await typeInto(tab.title(), "hidden");
    await act(async () => window.dispatchEvent(new Event("pagehide")));
    expect(fake.calls).toContainEqual(["saveLeaving", id, { title: "hidden" }]);
    await wait(1000);
    expect(saves(fake.calls)).toEqual([]);
  });
});

/** A stand-in for the editor's control, recording what the tab asks of it. */
function fakeControl(conflicts = 0) {
  const calls: unknown[][] = [];
  const control: NoteEditorControl = {
    html: () => "<p>mine</p>",
    showRemote: (html) => void calls.push(["showRemote", html]),
    merge: (base: string, theirs: string, facts: MergeFacts) => {
      calls.push(["merge", base, theirs, facts]);
      return { html: "<p>merged</p>", conflicts };
    },
    showNextConflict: () => void calls.push(["showNextConflict"]),
  };
  return { control, calls };
}

describe("a note open on several devices", () => {
  async function live(fake = fakeNotes(), control = fakeControl()) {
    const { hub, last } = fakeLive();
    const tab = await open(fake, null, hub);
    await act(async () => editor.props?.onControl?.(control.control));
    await act(async () => last().accept());
    await wait(0);
    const push = (message: Record<string, unknown>) =>
      act(async () => last().push({ note: id, ...message } as never));
    const sent = () => last().sent.map((message) => message.type);
    const elsewhere = () => stage.container().querySelector(".note-header__elsewhere")?.textContent;
    return { tab, push, sent, elsewhere, socket: last };
  }

  it("subscribes with the revision it has", async () => {
    const { socket } = await live();
    expect(socket().sent).toEqual([{ type: "sub", note: id, rev: 4 }]);
  });

  it("while another device edits: says so and refuses typing in the title and the text", async () => {
    const fake = fakeNotes();
    const { tab, push, sent, elsewhere } = await live(fake);
    await push({ type: "token", holder: "someone-else" });
    expect(elsewhere()).toBe("Editing on another device");
    await typeInto(tab.title(), "Plans");
    expect(tab.title().value).toBe("Plan");
    expect(editor.props?.allowChange?.()).toBe(false);
    expect(sent()).toEqual(["sub", "claim"]);
    await wait(600);
    expect(saves(fake.calls)).toEqual([]);
    await push({ type: "token", holder: ORIGIN_ID });
    expect(elsewhere()).toBeUndefined();
    await typeInto(tab.title(), "Plans");
    expect(tab.title().value).toBe("Plans");
  });

  it("takes newer text from the device that edits, and leaves older text alone", async () => {
    const fake = fakeNotes();
    const control = fakeControl();
    const { tab, push } = await live(fake, control);
    await push({ type: "token", holder: "someone-else" });
    await push({ type: "content", title: "Plans 2", content: "<p>new</p>", revision: 5 });
    expect(tab.title().value).toBe("Plans 2");
    expect(control.calls).toEqual([["showRemote", "<p>new</p>"]]);
    expect(fake.calls.filter((call) => call[0] === "arrived")).toEqual([
      ["arrived", "s1", id, { title: "Plans 2", content: "<p>new</p>", revision: 5 }],
    ]);
    await push({ type: "content", title: "Old", content: "<p>old</p>", revision: 5 });
    await push({ type: "content", title: "Older", content: "<p>older</p>", revision: 3 });
    expect(tab.title().value).toBe("Plans 2");
    expect(control.calls).toHaveLength(1);
  });

  it("shows text that arrived before the editor was made once it is", async () => {
    const { hub, last } = fakeLive();
    await open(fakeNotes(), null, hub);
    await act(async () => last().accept());
    await wait(0);
    await act(async () =>
      last().push({ note: id, type: "content", content: "<p>new</p>", revision: 5 } as never),
    );
    const control = fakeControl();
    await act(async () => editor.props?.onControl?.(control.control));
    expect(control.calls).toEqual([["showRemote", "<p>new</p>"]]);
  });

  it("leaves incoming text to the copy while text of its own waits there", async () => {
    const fake = fakeNotes();
    fake.keepHere(true);
    const control = fakeControl();
    const { push } = await live(fake, control);
    await push({ type: "content", content: "<p>new</p>", revision: 9 });
    expect(control.calls).toEqual([]);
  });

  it("says when the note was deleted on another device, keeping the text", async () => {
    const { push, elsewhere } = await live();
    await push({ type: "gone" });
    expect(elsewhere()).toBe("Deleted on another device");
    expect(editor.props).not.toBeNull();
  });

  it("gives the lease back after saving when it closes", async () => {
    const fake = fakeNotes();
    const { push, sent } = await live(fake);
    await push({ type: "token", holder: ORIGIN_ID });
    await act(async () => editor.props?.onChange("<p>typed</p>"));
    stage.unmount();
    await wait(0);
    expect(saves(fake.calls)).toHaveLength(1);
    expect(sent()).toEqual(["sub", "release", "unsub"]);
  });
});

describe("text changed here while offline and elsewhere meanwhile", () => {
  const BASE = { revision: 4, title: "Plan", content: "<p>base</p>" };
  const THEIRS = {
    ...NOTE,
    revision: 6,
    title: "Plan",
    content: "<p>theirs</p>",
    updated_at: "t6",
    text_by: "ipad",
  };

  async function opened(
    fake: ReturnType<typeof fakeNotes>,
    control: ReturnType<typeof fakeControl>,
  ) {
    const tab = await open(fake);
    await act(async () => editor.props?.onControl?.(control.control));
    await wait(0);
    return tab;
  }

  it("when nothing changed elsewhere, sends this device's text", async () => {
    const fake = fakeNotes();
    fake.conflicting(BASE, { ...NOTE, revision: 4 });
    const control = fakeControl();
    await opened(fake, control);
    expect(control.calls).toEqual([]);
    expect(fake.calls.filter((call) => call[0] === "resolveConflict")).toEqual([
      ["resolveConflict", id, { title: "Plan", content: "<p>mine</p>" }],
    ]);
  });

  it("merges and sends the merged text on the service's note when nothing clashes", async () => {
    const fake = fakeNotes();
    fake.conflicting(BASE, THEIRS);
    const control = fakeControl(0);
    await opened(fake, control);
    expect(control.calls).toEqual([
      [
        "merge",
        "<p>base</p>",
        "<p>theirs</p>",
        { mineAt: "2026-03-02T10:00:00.000Z", theirsAt: "t6", by: "desktop", theirsBy: "ipad" },
      ],
    ]);
    expect(fake.calls.filter((call) => call[0] === "resolveConflict")).toEqual([
      ["resolveConflict", id, { title: "Plan", content: "<p>merged</p>" }, THEIRS],
    ]);
  });

  it("keeps the merged text here until the last conflict is resolved, then sends it", async () => {
    const fake = fakeNotes();
    fake.conflicting(BASE, THEIRS);
    const control = fakeControl(2);
    await opened(fake, control);
    expect(fake.calls.filter((call) => call[0] === "resolveConflict")).toEqual([]);
    expect(fake.calls.filter((call) => call[0] === "keep")).toEqual([
      ["keep", id, { title: "Plan", content: "<p>merged</p>" }],
    ]);
    await act(async () => editor.props?.onConflicts?.(2));
    const chip = stage.container().querySelector<HTMLButtonElement>(".note-header__chip")!;
    expect(chip.textContent).toBe("2 to resolve");
    await act(async () => chip.click());
    expect(control.calls.at(-1)).toEqual(["showNextConflict"]);
    await act(async () => editor.props?.onConflicts?.(1));
    expect(fake.calls.filter((call) => call[0] === "resolveConflict")).toEqual([]);
    await act(async () => editor.props?.onConflicts?.(0));
    await wait(0);
    expect(stage.container().querySelector(".note-header__chip")).toBeNull();
    expect(fake.calls.filter((call) => call[0] === "resolveConflict")).toEqual([
      ["resolveConflict", id, { title: "Plan", content: "<p>mine</p>" }, THEIRS],
    ]);
  });
});
