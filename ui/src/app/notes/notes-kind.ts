// The Notes tab and the tabs of opened notes. Their contents are still to come.

import { NoteItem, NotesTab } from "../icons/icons.tsx";
import type { ItemTabKind, TabKind } from "../tab-kinds/tab-kind.ts";

export const notesTab: TabKind = {
  id: "notes",
  label: "Notes",
  Icon: NotesTab,
  Content: null,
  counted: ["item", "items"],
};

export const noteItem: ItemTabKind = {
  kind: "note",
  Icon: NoteItem,
  Content: null,
  untitled: "Untitled note",
};
