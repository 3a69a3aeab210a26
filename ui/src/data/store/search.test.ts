import { afterAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../sql/client.ts";
import type { IndexProgress, LocalCopy, NoteSearch } from "./local-copy.ts";
import { indexNotes } from "./search.ts";
import { filledCopy, storeFixture } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

type NoteRow = [id: string, space: string, title: string, content: string];

/** Writes notes without indexing them, as an older build left them. */
async function addNotes(db: SqlDatabase, notes: NoteRow[]) {
  for (const [id, space, title, content] of notes) {
    await db.execute("INSERT INTO notes (id, space_id, title, content) VALUES (?, ?, ?, ?)", [
      id,
      space,
      title,
      content,
    ]);
  }
}

/** Writes notes and indexes them in one store operation, as every writer of notes does. */
async function writeNotes(copy: LocalCopy, notes: NoteRow[]) {
  await copy.run(undefined, async (db) => {
    await addNotes(db, notes);
    await indexNotes(
      db,
      notes.map(([id]) => id),
    );
  });
}

async function searchable() {
  const opened = await filledCopy(fixture);
  await writeNotes(opened.copy, [
    ["once", "s1", "Groceries", "<p>an apple</p>"],
    ["often", "s1", "Apple pie", "<p>apple, apple and apple&nbsp;pie</p>"],
    ["pear", "s1", "Pear", "<p>pear</p>"],
    ["figs", "s1", "Fruit bowl", "<p>apple with fig</p>"],
    ["other-space", "s2", "Apple", "apple"],
    ["going", "s1", "Apple going away", "apple apple apple apple"],
  ]);
  await opened.db.execute("UPDATE notes SET deleting = 1 WHERE id = 'going'");
  return opened;
}

const ids = (found: NoteSearch | null) => found?.notes.map((n) => n.id) ?? null;

describe("note search", () => {
  it("answers the Space's notes best first, without notes being deleted", async () => {
    const { copy } = await searchable();
    expect(ids(await copy.searchNotes("s1", "apple"))).toEqual(["often", "once", "figs"]);
    expect(ids(await copy.searchNotes("s1", "apple or pear -fig"))).toEqual([
      "pear",
      "often",
      "once",
    ]);
    expect(ids(await copy.searchNotes("s1", "app"))).toEqual(["often", "once", "figs"]);
    expect(ids(await copy.searchNotes("s1", "kiwi"))).toEqual([]);
  });

  it("answers what a result shows with the folder of the last queued move", async () => {
    const { copy, db } = await searchable();
    await db.execute("UPDATE notes SET folder_id = 'stored' WHERE space_id = 's1'");
    await db.execute(`INSERT INTO outbox (kind, note_id, body) VALUES
      ('note:move', 'once', '{"id":"once","folder_id":"first"}'),
      ('note:move', 'once', '{"id":"once","folder_id":"last"}'),
      ('note:move', 'figs', '{"id":"figs","folder_id":null}')`);
    const found = (await copy.searchNotes("s1", "apple"))?.notes ?? [];
    expect(found.map((n) => [n.id, n.folder_id])).toEqual([
      ["often", "stored"],
      ["once", "last"],
      ["figs", null],
    ]);
    // What a result shows: no HTML, nor what only an opened note needs.
    expect(Object.keys(found[0] ?? {}).sort()).toEqual([
      "created_at",
      "folder_id",
      "id",
      "title",
      "updated_at",
    ]);
  });

  it("finds what was written with the write, and loses removed notes with them", async () => {
    const { copy, db } = await searchable();
    expect(await copy.searchNotes("s1", "pear")).toEqual({
      notes: [expect.objectContaining({ id: "pear" })],
      partial: false,
    });
    await copy.run(undefined, async (db) => {
      await db.execute("UPDATE notes SET content = '<p>banana</p>' WHERE id = 'pear'");
      await indexNotes(db, ["pear"]);
    });
    await db.execute("DELETE FROM notes WHERE id = 'often'");
    await writeNotes(copy, [["new", "s1", "Fresh", "Pear &amp; banana"]]);
    expect(ids(await copy.searchNotes("s1", "banana"))).toEqual(["pear", "new"]);
    expect(ids(await copy.searchNotes("s1", "pear"))?.sort()).toEqual(["new", "pear"]);
    expect(await db.select("SELECT id FROM note_plain WHERE note_id = 'often'")).toEqual([]);
    expect(await db.select("SELECT count(*) AS n FROM notes WHERE text_stale = 1")).toEqual([
      { n: 0 },
    ]);
  });

  it("never indexes while searching: notes left unindexed come from the background pass", async () => {
    const { copy, db, queries } = await searchable();
    await addNotes(db, [["late", "s1", "Apple late", "apple"]]);
    queries.length = 0;
    // The search answers from the index as it is, says so, and sets the pass going behind it.
    expect(await copy.searchNotes("s1", "late")).toEqual({ notes: [], partial: true });
    expect(queries.filter((q) => q.includes("INTO note_plain"))).toEqual([]);
    const progress: IndexProgress[] = [];
    const done = new Promise<void>((resolve) =>
      copy.onIndexProgress((step) => {
        progress.push(step);
        if (step.indexed === step.total) resolve();
      }),
    );
    await done;
    expect(progress).toEqual([{ indexed: 7, total: 7 }]);
    expect(await copy.searchNotes("s1", "late")).toEqual({
      notes: [expect.objectContaining({ id: "late" })],
      partial: false,
    });
  });

  it("marks a note stale only when its title or content changes", async () => {
    const { db } = await searchable();
    const stale = async () =>
      (await db.select<{ id: string }>("SELECT id FROM notes WHERE text_stale = 1")).map(
        (r) => r.id,
      );
    await db.execute("UPDATE notes SET page_count = 3, folder_id = 'f' WHERE id = 'once'");
    await db.execute(
      "UPDATE notes SET title = 'Groceries', content = '<p>an apple</p>' WHERE id = 'once'",
    );
    expect(await stale()).toEqual([]);
    await db.execute("UPDATE notes SET title = NULL WHERE id = 'pear'");
    await db.execute("UPDATE notes SET content = 'x' WHERE id = 'figs'");
    expect((await stale()).sort()).toEqual(["figs", "pear"]);
  });

  it.each([['"'], ["-apple"], [""]])(
    "answers nothing for %j without touching the index",
    async (query) => {
      const { copy, queries } = await searchable();
      expect(await copy.searchNotes("s1", query)).toEqual({ notes: [], partial: false });
      expect(queries.filter((q) => q.includes("note_text"))).toEqual([]);
    },
  );

  it("answers null while the copy is not filled", async () => {
    const { copy, db } = await fixture.copy(fixture.name());
    await copy.filled();
    await addNotes(db, [["n", "s1", "Apple", ""]]);
    expect(await copy.searchNotes("s1", "apple")).toBeNull();
  });
});
