import { describe, expect, it } from "vitest";
import { ApiError } from "../../../data/api/errors.ts";
import type { TextFields } from "../../../data/notes/note-queue.ts";
import { ManualClock, settle } from "../../../data/live/testing.ts";
import { NoteSaver, NoteSavers, withoutCaretMarks, type SaveStatus } from "./note-saver.ts";
import { saveStatusText } from "./save-status.ts";

/** A saver over a recording save whose answers the test decides. */
function setUp() {
  const clock = new ManualClock();
  const saves: TextFields[] = [];
  const answers: (Error | null)[] = [];
  let conflicts = 0;
  const saver = new NoteSaver({
    save: async (fields) => {
      saves.push(fields);
      const answer = answers.shift() ?? null;
      if (answer) throw answer;
    },
    onConflict: () => conflicts++,
    timers: clock,
  });
  const statuses: SaveStatus[] = [];
  saver.status.subscribe((status) => statuses.push(status));
  return { clock, saver, saves, answers, statuses, conflicts: () => conflicts };
}

const offline = () => new TypeError("fetch failed");

describe("the note saver", () => {
  it("saves typing once it pauses for 600 ms, later values of a field winning", async () => {
    const { clock, saver, saves, statuses } = setUp();
    saver.queue({ title: "Pl" });
    await clock.advance(500);
    saver.queue({ title: "Plums", content: "<p>a</p>" });
    await clock.advance(599);
    expect(saves).toEqual([]);
    await clock.advance(1);
    await settle();
    expect(saves).toEqual([{ title: "Plums", content: "<p>a</p>" }]);
    expect(statuses).toEqual(["saving", "saved"]);
    expect(saver.idle).toBe(true);
  });

  it("removes U+FEFF from what it saves", async () => {
    const { saver, saves } = setUp();
    saver.queue({ title: "\uFEFFT", content: "<p>\uFEFFa\uFEFF</p>" });
    await saver.flush();
    expect(saves).toEqual([{ title: "T", content: "<p>a</p>" }]);
    expect(withoutCaretMarks({})).toEqual({});
  });

  it("runs saves one after another, each with what was pending when it started", async () => {
    const { saver, saves } = setUp();
    saver.queue({ content: "1" });
    const first = saver.flush();
    saver.queue({ content: "2" });
    const second = saver.flush();
    await Promise.all([first, second]);
    expect(saves).toEqual([{ content: "1" }, { content: "2" }]);
  });

  it("keeps what failed under newer typing and retries after 5 s, doubling to a minute", async () => {
    const { clock, saver, saves, answers, statuses } = setUp();
    answers.push(offline(), offline(), offline(), offline(), offline(), offline());
    saver.queue({ title: "old", content: "kept" });
    await saver.flush();
    expect(statuses.at(-1)).toBe("unsaved");
    // Typing meanwhile wins over what failed, and waits for its own pause.
    saver.queue({ title: "new" });
    await clock.advance(600);
    await settle();
    expect(saves.at(-1)).toEqual({ title: "new", content: "kept" });
    const delays: number[] = [];
    for (let i = 0; i < 5; i += 1) {
      const before = saves.length;
      let waited = 0;
      while (saves.length === before) {
        await clock.advance(1000);
        await settle();
        waited += 1000;
      }
      delays.push(waited);
    }
    // 5 s after the first failure was cut short by typing; the delay grows until a success.
    expect(delays).toEqual([10000, 20000, 40000, 60000, 60000]);
    expect(statuses.at(-1)).toBe("saved");
    expect(saver.idle).toBe(true);
  });

  it("drops fields refused with 409 and reports the conflict", async () => {
    const { saver, answers, statuses, conflicts } = setUp();
    answers.push(new ApiError("Note is being edited elsewhere", { status: 409 }));
    saver.queue({ content: "mine" });
    await saver.flush();
    expect([statuses.at(-1), conflicts(), saver.idle]).toEqual(["saved", 1, true]);
  });

  it("discards fields replaced from elsewhere, and is saved once nothing is left", () => {
    const { saver, statuses } = setUp();
    saver.queue({ title: "t", content: "c" });
    saver.discard(["content"]);
    expect(saver.idle).toBe(false);
    saver.discard(["title"]);
    expect([statuses.at(-1), saver.idle]).toEqual(["saved", true]);
  });

  it("hands over what is pending when the page goes, and takes back what could not be kept", () => {
    const { saver } = setUp();
    saver.queue({ title: "a", content: "b" });
    expect(saver.takePending()).toEqual({ title: "a", content: "b" });
    expect(saver.idle).toBe(true);
    saver.queue({ title: "typed since" });
    saver.putBack({ title: "a", content: "b" });
    expect(saver.takePending()).toEqual({ title: "typed since", content: "b" });
  });
});

describe("the page's savers", () => {
  it("share one saver between the views of a note, dropped once idle and let go", async () => {
    const savers = new NoteSavers();
    let made = 0;
    const make = () => (made++, setUp().saver);
    const first = savers.acquire("n", make);
    const second = savers.acquire("n", make);
    expect([first.saver === second.saver, made]).toEqual([true, 1]);
    first.release();
    first.release();
    await settle();
    expect(savers.has("n")).toBe(true);
    second.release();
    await settle();
    expect(savers.has("n")).toBe(false);
  });

  it("keep a saver that still retries until it has saved", async () => {
    const savers = new NoteSavers();
    const context = setUp();
    context.answers.push(offline());
    const held = savers.acquire("n", () => context.saver);
    context.saver.queue({ content: "x" });
    held.release();
    await settle();
    expect(savers.has("n")).toBe(true);
    await context.clock.advance(5000);
    await settle();
    expect(savers.has("n")).toBe(false);
  });
});

describe("the save status", () => {
  it.each<[SaveStatus, boolean, string]>([
    ["saving", false, "Saving…"],
    ["unsaved", true, "Not saved yet"],
    ["saved", false, "Saved"],
    ["saved", true, "Saved on this computer"],
  ])("%s (kept here only: %s) reads %j", (status, kept, text) => {
    expect(saveStatusText(status, kept)).toBe(text);
  });
});
