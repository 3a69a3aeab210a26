import { describe, expect, it } from "vitest";
import type { StoredNote } from "../../../data/store/notes.ts";
import {
  acceptsDrop,
  applyNotesChange,
  byChange,
  childFolders,
  folderPath,
  noMatchText,
  notesIn,
  readFolders,
  readNotesConfig,
  shownFolder,
  type Dragged,
  type Folder,
} from "./listing.ts";

// top ─ a ─ a1 ─ a1x
//     └ b
const FOLDERS: Folder[] = [
  { id: "a", name: "A", parentId: null },
  { id: "a1", name: "A1", parentId: "a" },
  { id: "a1x", name: "A1x", parentId: "a1" },
  { id: "b", name: "B", parentId: null },
];

function note(id: string, folder: string | null, updated: string | null): StoredNote {
  return {
    id,
    space_id: "s",
    title: id,
    content: "",
    page_count: 2,
    created_at: null,
    updated_at: updated,
    revision: 1,
    folder_id: folder,
  };
}

describe("the tab's saved view", () => {
  it.each<[unknown, ReturnType<typeof readNotesConfig>]>([
    [undefined, { view: "grid", folder: null }],
    ["list", { view: "grid", folder: null }],
    [
      { view: "list", folder: "a" },
      { view: "list", folder: "a" },
    ],
    [
      { view: "cards", folder: 7 },
      { view: "grid", folder: null },
    ],
  ])("%j reads as %j", (stored, read) => {
    expect(readNotesConfig(stored)).toEqual(read);
  });
});

describe("listing", () => {
  it("reads folders, leaving out records without an id or a name", () => {
    expect(
      readFolders([{ id: "a", name: "A", parent_id: "p" }, { id: "b" }, { name: "C" }]),
    ).toEqual([{ id: "a", name: "A", parentId: "p" }]);
  });

  it("sorts subfolders by name, numbers by value and case ignored", () => {
    const folders: Folder[] = ["Week 10", "week 2", "Week 1", "apple", "Banana"].map((name, i) => ({
      id: `f${i}`,
      name,
      parentId: "p",
    }));
    folders.push({ id: "elsewhere", name: "Aardvark", parentId: null });
    expect(childFolders(folders, "p").map((folder) => folder.name)).toEqual([
      "apple",
      "Banana",
      "Week 1",
      "week 2",
      "Week 10",
    ]);
  });

  it("lists the folder's notes newest first, a time without a zone read as UTC", () => {
    const notes = [
      note("old", null, "2030-01-01T10:00:00.000Z"),
      // 10:30 UTC, later than 11:00+01:00 (10:00 UTC) below.
      note("no zone", null, "2030-01-01T10:30:00"),
      note("offset", null, "2030-01-01T11:00:00+01:00"),
      note("never saved", null, null),
      note("in a folder", "a", "2031-01-01T00:00:00.000Z"),
    ];
    expect(notesIn(notes, null).map((n) => n.id)).toEqual([
      "never saved",
      "no zone",
      "old",
      "offset",
    ]);
    expect(notesIn(notes, "a").map((n) => n.id)).toEqual(["in a folder"]);
  });

  it("orders search results the same way", () => {
    const found = [note("1", "a", "2030-01-01T00:00:00Z"), note("2", "b", "2030-02-01T00:00:00Z")];
    expect(byChange(found).map((n) => n.id)).toEqual(["2", "1"]);
  });

  it.each<[string | null, string[]]>([
    [null, []],
    ["a1x", ["a", "a1", "a1x"]],
    ["gone", []],
  ])("the path down to %s", (folder, path) => {
    expect(folderPath(FOLDERS, folder).map((f) => f.id)).toEqual(path);
  });

  it("ends a path whose parents loop", () => {
    const looped = [
      { id: "x", name: "X", parentId: "y" },
      { id: "y", name: "Y", parentId: "x" },
    ];
    expect(folderPath(looped, "x").map((f) => f.id)).toEqual(["y", "x"]);
  });

  it("says what a search did not find", () => {
    expect(noMatchText("plums")).toBe('Nothing matches "plums"');
  });
});

describe("the open folder going away", () => {
  const without = (...ids: string[]) => FOLDERS.filter((folder) => !ids.includes(folder.id));

  it.each<[string, string | null, Folder[], string | null]>([
    ["stays open while it exists", "a1", FOLDERS, "a1"],
    ["shows its parent once deleted", "a1", without("a1"), "a"],
    ["shows the nearest ancestor left", "a1x", without("a1x", "a1"), "a"],
    ["shows the top level when every ancestor went", "a1x", without("a1x", "a1", "a"), null],
    ["shows the top level for a folder never seen", "unknown", FOLDERS, null],
  ])("%s", (_, open, now, shown) => {
    expect(shownFolder(open, now, FOLDERS)).toBe(shown);
  });
});

describe("dropping", () => {
  const NOTE: Dragged = { kind: "note", id: "n", folderId: "a" };
  const DOC: Dragged = { kind: "doc", id: "d", folderId: null };
  const A1: Dragged = { kind: "folder", id: "a1" };

  it.each<[string, Dragged, string | null, boolean]>([
    ["a note onto another folder", NOTE, "b", true],
    ["a note onto the top level", NOTE, null, true],
    ["a note onto its own folder", NOTE, "a", false],
    ["a file onto a folder", DOC, "a", true],
    ["a file onto the top level it is in", DOC, null, false],
    ["a folder onto another folder", A1, "b", true],
    ["a folder onto the top level", A1, null, true],
    ["a folder onto itself", A1, "a1", false],
    ["a folder onto its own subfolder", A1, "a1x", false],
    ["a folder onto its current parent", A1, "a", false],
    ["a folder onto the top level it is in", { kind: "folder", id: "b" }, null, false],
    ["a folder no longer there", { kind: "folder", id: "gone" }, "b", false],
  ])("%s: %s", (_, dragged, target, accepted) => {
    expect(acceptsDrop(dragged, target, FOLDERS)).toBe(accepted);
  });
});

describe("following the Space's notes", () => {
  const shown = [note("a", null, "2030-01-01T00:00:00Z"), note("b", "f", "2030-01-02T00:00:00Z")];
  const S = "s";

  it.each<[string, Parameters<typeof applyNotesChange>[1], string[] | null]>([
    [
      "a note created elsewhere goes on top",
      { event: "created", spaceId: S, note: { id: "c", space_id: S } },
      ["c", "a", "b"],
    ],
    [
      "a created note already shown is not doubled",
      { event: "created", spaceId: S, note: { id: "b", space_id: S } },
      ["b", "a"],
    ],
    [
      "a created record without a Space is read again",
      { event: "created", spaceId: S, note: { id: "c" } },
      null,
    ],
    ["a deleted note leaves", { event: "deleted", spaceId: S, id: "a" }, ["b"]],
    [
      "a change of a note not shown is read again",
      { event: "updated", spaceId: S, id: "z", fields: {} },
      null,
    ],
    ["a resync is read again", { event: "resync", spaceId: S }, null],
  ])("%s", (_, change, ids) => {
    expect(applyNotesChange(shown, change)?.map((n) => n.id) ?? null).toEqual(ids);
  });

  it("takes a change's fields into the note it names", () => {
    const next = applyNotesChange(shown, {
      event: "updated",
      spaceId: S,
      id: "b",
      fields: { title: "Typed", folder_id: null, revision: "not a number" },
    });
    expect(next?.[1]).toMatchObject({ id: "b", title: "Typed", folder_id: null, revision: null });
    expect(next?.[0]).toBe(shown[0]);
  });
});
