// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { AccountData } from "../../account-data.ts";
import type { NoteOps } from "../../../data/notes/note-ops.ts";
import type { IndexListener, NoteSearch } from "../../../data/store/local-copy.ts";
import type { StoredNote } from "../../../data/store/notes.ts";
import { tabStage, typeInto, wait } from "../tab-testing.tsx";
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

/** NoteOps as the tab searches it: each search takes the next prepared answer. */
function fakeNotes(answers: NoteSearch[]) {
  const searches: string[] = [];
  const indexListeners = new Set<IndexListener>();
  const notes = {
    notes: async () => [note("a", "Apple pie"), note("b", "Banana bread")],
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
  const account = { notes: fake.notes, materials, sync: {} } as unknown as AccountData;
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
      { notes: [note("a", "Apple pie")], partial: true },
      { notes: [note("a", "Apple pie"), note("b", "Banana bread")], partial: false },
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
    const fake = fakeNotes([{ notes: [note("b", "Banana bread")], partial: false }]);
    const panel = await open(fake);
    await fake.progress(200, 10_000);
    await panel.search("bread");
    expect(panel.titles()).toEqual(["Banana bread"]);
    expect(panel.notice()).toBeNull();
  });
});
