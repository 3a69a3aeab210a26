// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AccountData } from "../../account-data.ts";
import type { NoteOps } from "../../../data/notes/note-ops.ts";
import type { IndexListener, NoteSearch } from "../../../data/store/local-copy.ts";
import { noteHit, type StoredNote } from "../../../data/store/notes.ts";
import { tabStage, typeInto, wait } from "../tab-testing.tsx";
import { NOTES_PAGE } from "./growing-list.ts";
import { NotesPanel } from "./NotesPanel.tsx";

/** Longer than the tab waits for typing to stop. */
const SEARCH_WAIT_MS = 150;

function note(id: string, title: string): StoredNote {
  return {
    id,
    space_id: "s1",
    title,
    content: `<p>${title}</p>`,
    page_count: 2,
    created_at: null,
    updated_at: null,
    revision: 1,
    folder_id: null,
  };
}

const hit = (id: string, title: string) => noteHit(note(id, title));

/** NoteOps as the tab searches it: each search takes the next prepared answer. */
function fakeNotes(
  answers: NoteSearch[],
  listed = [note("a", "Apple pie"), note("b", "Banana bread")],
) {
  const searches: string[] = [];
  const indexListeners = new Set<IndexListener>();
  const notes = {
    notes: async () => listed,
    onNotes: () => () => {},
    onIndexProgress: (listener: IndexListener) => {
      indexListeners.add(listener);
      return () => indexListeners.delete(listener);
    },
    search: async (_spaceId: string, query: string) => {
      searches.push(query);
      return answers.shift() ?? { notes: [], partial: false };
    },
  };
  return {
    notes: notes as unknown as NoteOps,
    searches,
    progress: (indexed: number, total: number) =>
      act(async () => indexListeners.forEach((listener) => listener({ indexed, total }))),
  };
}

const stage = tabStage();

async function open(fake: ReturnType<typeof fakeNotes>) {
  const materials = { folders: async () => [], onMaterials: () => () => {} };
  // A desktop account (searches answer from the local copy), whose copy holds no ink.
  const account = {
    notes: fake.notes,
    materials,
    sync: { notes: { copy: null } },
  } as unknown as AccountData;
  await stage.render(account, NotesPanel, { id: "notes", label: "Notes" });
  return {
    search: async (value: string) => {
      await typeInto(
        stage.container().querySelector<HTMLInputElement>(".notes-search input")!,
        value,
      );
      await wait(SEARCH_WAIT_MS);
    },
    titles: () =>
      [...stage.container().querySelectorAll(".notes-note__title")].map(
        (element) => element.textContent,
      ),
    notice: () => stage.container().querySelector(".notes-indexing")?.textContent ?? null,
  };
}

describe("searching while the index is being built", () => {
  it("says the answer may miss notes, with the progress, and searches again once indexed", async () => {
    const fake = fakeNotes([
      { notes: [hit("a", "Apple pie")], partial: true },
      { notes: [hit("a", "Apple pie"), hit("b", "Banana bread")], partial: false },
    ]);
    const panel = await open(fake);
    await panel.search("bread");
    expect(panel.titles()).toEqual(["Apple pie"]);
    expect(panel.notice()).toBe(
      "Still indexing notes. Some matches may be missing until it finishes.",
    );

    await fake.progress(2_400, 10_000);
    expect(panel.notice()).toBe(
      "Still indexing notes (2,400 of 10,000). Some matches may be missing until it finishes.",
    );
    expect(fake.searches).toEqual(["bread"]);

    await fake.progress(10_000, 10_000);
    await wait(SEARCH_WAIT_MS);
    expect(fake.searches).toEqual(["bread", "bread"]);
    expect(panel.titles()).toEqual(["Apple pie", "Banana bread"]);
    expect(panel.notice()).toBeNull();
  });

  it("shows no notice for a search that covered every note", async () => {
    const fake = fakeNotes([{ notes: [hit("b", "Banana bread")], partial: false }]);
    const panel = await open(fake);
    await fake.progress(200, 10_000);
    await panel.search("bread");
    expect(panel.titles()).toEqual(["Banana bread"]);
    expect(panel.notice()).toBeNull();
  });
});

describe("search results", () => {
  // The copy's hits come without HTML: the miniatures draw the notes the tab holds, read once;
  // the service's hits carry their beginning.
  const { preview: _, ...bare } = hit("a", "Apple pie");
  const { preview: __, ...unheld } = hit("c", "Cherry jam");
  it.each([
    ["draws the copy's hits from the notes it holds", bare, "a", "Apple pie"],
    [
      "draws the service's hits from what they carry",
      { ...bare, preview: "<p>first page</p>" },
      "a",
      "first page",
    ],
    ["leaves a blank page for a hit it does not hold yet", unheld, "c", ""],
  ])("%s", async (_, found, id, shown) => {
    const fake = fakeNotes([{ notes: [found], partial: false }]);
    const panel = await open(fake);
    await panel.search("apple");
    expect(panel.titles()).toEqual([found.title]);
    expect(
      stage.container().querySelector(`[data-note="${id}"] .notes-note__sheet`)?.textContent,
    ).toBe(shown);
  });
});

/** The page's intersection observers, whose targets the test brings into view by hand. */
function watchedEnds() {
  const observers: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      readonly targets: Element[] = [];
      constructor(readonly callback: IntersectionObserverCallback) {
        observers.push(this);
      }
      observe(target: Element) {
        this.targets.push(target);
      }
      disconnect() {
        observers.splice(observers.indexOf(this), 1);
      }
    },
  );
  return {
    count: () => observers.length,
    /** The end of the shown cards comes near the view. */
    reach: () =>
      act(async () => {
        for (const observer of [...observers]) {
          const entries = observer.targets.map((target) => ({ target, isIntersecting: true }));
          observer.callback(entries as IntersectionObserverEntry[], observer as never);
        }
      }),
  };
}

describe("a long folder", () => {
  afterEach(() => vi.unstubAllGlobals());

  const many = (count: number) =>
    Array.from({ length: count }, (_, i) => note(`n${i}`, `Note ${i}`));

  it("shows a page of notes, then the next as the end comes near, up to the last", async () => {
    const ends = watchedEnds();
    const total = NOTES_PAGE * 2 + 5;
    const panel = await open(fakeNotes([], many(total)));
    expect(panel.titles().length).toBe(NOTES_PAGE);
    expect(panel.titles()[0]).toBe("Note 0");
    await ends.reach();
    expect(panel.titles().length).toBe(NOTES_PAGE * 2);
    await ends.reach();
    expect(panel.titles().length).toBe(total);
    expect(panel.titles().at(-1)).toBe(`Note ${total - 1}`);
    // Everything shown: nothing is left to wait for.
    expect(ends.count()).toBe(0);
  });

  it("starts again from one page for a search", async () => {
    const ends = watchedEnds();
    const panel = await open(
      fakeNotes(
        [{ notes: many(NOTES_PAGE + 1).map(noteHit), partial: false }],
        many(NOTES_PAGE * 3),
      ),
    );
    await ends.reach();
    expect(panel.titles().length).toBe(NOTES_PAGE * 2);
    await panel.search("note");
    expect(panel.titles().length).toBe(NOTES_PAGE);
    await ends.reach();
    expect(panel.titles().length).toBe(NOTES_PAGE + 1);
  });

  it("keeps the results shown when the same search answers again", async () => {
    const ends = watchedEnds();
    const results = () => ({ notes: many(NOTES_PAGE * 3).map(noteHit), partial: false });
    const fake = fakeNotes([results(), results()]);
    const panel = await open(fake);
    await panel.search("note");
    await ends.reach();
    expect(panel.titles().length).toBe(NOTES_PAGE * 2);
    // The index finishing runs the search again: what was scrolled to stays.
    await fake.progress(10, 10);
    await wait(SEARCH_WAIT_MS);
    expect(fake.searches).toEqual(["note", "note"]);
    expect(panel.titles().length).toBe(NOTES_PAGE * 2);
  });

  it("shows a short folder whole, with nothing waiting", async () => {
    const ends = watchedEnds();
    const panel = await open(fakeNotes([], many(NOTES_PAGE)));
    expect(panel.titles().length).toBe(NOTES_PAGE);
    expect(ends.count()).toBe(0);
  });
});
