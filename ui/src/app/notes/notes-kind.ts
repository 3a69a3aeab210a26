// The Notes tab and the tabs of opened notes, each loaded when first shown.

import { NoteItem, NotesTab } from "../icons/icons.tsx";
import { lazyContent } from "../tab-kinds/lazy-content.tsx";
import type { ItemTabKind, TabKind } from "../tab-kinds/tab-kind.ts";

/** What a note without a title is called, wherever it is named. */
export const UNTITLED_NOTE = "Untitled note";

export const notesTab: TabKind = {
  id: "notes",
  label: "Notes",
  Icon: NotesTab,
  Content: lazyContent(async () => (await import("./panel/NotesPanel.tsx")).NotesPanel),
  counted: ["item", "items"],
};

export const noteItem: ItemTabKind = {
  kind: "note",
  Icon: NoteItem,
  Content: lazyContent(async () => (await import("./note-tab/NoteTab.tsx")).NoteTab),
  untitled: UNTITLED_NOTE,
};
