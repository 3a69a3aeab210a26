// The Notes tab benchmark page: one folder of `notes` notes opened in the Notes tab
// (`?view=grid` or `list`), or the same titles as bare React rows for comparison
// (`?view=bare`). `openPanel()` renders it and answers the milliseconds to the first frame
// painted with the notes in it.

import { createRoot } from "react-dom/client";
import type { AccountData } from "../../ui/src/app/account-data.ts";
import { NotesPanel } from "../../ui/src/app/notes/panel/NotesPanel.tsx";
import { AccountContext } from "../../ui/src/app/workspace/workspace-context.ts";
import type { StoredNote } from "../../ui/src/data/store/notes.ts";
import "../../ui/src/styles/tokens/index.css";
import "../../ui/src/styles/theme-rules.css";

const params = new URLSearchParams(location.search);
const view = params.get("view") ?? "grid";
const count = Number(params.get("notes") ?? 2000);

/** A page's worth of text a person might write: a heading line and a few paragraphs. */
function content(i: number): string {
  const line = `Meeting ${i}: the plan for the quarter, who does what and by when. `;
  return `<p><strong>Notes ${i}</strong></p>${`<p>${line.repeat(4)}</p>`.repeat(5)}`;
}

const notes: StoredNote[] = Array.from({ length: count }, (_, i) => ({
  id: `note-${i}`,
  space_id: "space",
  title: `Meeting notes ${count - i}`,
  content: content(i),
  page_count: 2,
  created_at: "2030-01-01T09:00:00.000Z",
  updated_at: new Date(Date.UTC(2030, 0, 1) + (count - i) * 60_000).toISOString(),
  revision: 1,
  folder_id: "folder",
}));

// The account as the tab reads it: the notes and the folder answer at once, as a filled copy
// that holds no ink.
const account = {
  notes: {
    notes: async () => notes,
    onNotes: () => () => {},
    onIndexProgress: () => () => {},
    search: async () => ({ notes: [], partial: false }),
  },
  materials: {
    folders: async () => [{ id: "folder", name: "Meetings", parent_id: null }],
    onMaterials: () => () => {},
  },
  sync: { notes: { copy: null } },
} as unknown as AccountData;

function BareRows() {
  return (
    <div style={{ overflow: "auto", flex: 1 }}>
      {notes.map((note) => (
        <div key={note.id} style={{ padding: "6px 12px" }}>
          {note.title}
        </div>
      ))}
    </div>
  );
}

const shown = () =>
  document.querySelectorAll(view === "bare" ? "#root > div > div" : ".notes-note").length > 0;

function openPanel(): Promise<number> {
  const started = performance.now();
  createRoot(document.getElementById("root")!).render(
    view === "bare" ? (
      <BareRows />
    ) : (
      <AccountContext.Provider value={account}>
        <NotesPanel
          spaceId="space"
          tab={{ id: "notes", label: "Notes" }}
          config={{ view, folder: "folder" }}
          onConfigChange={() => {}}
          active
          openItem={() => {}}
        />
      </AccountContext.Provider>
    ),
  );
  // A frame's callbacks run before it paints; a task queued from one runs after.
  return new Promise((resolve) => {
    const frame = () =>
      requestAnimationFrame(() =>
        shown() ? setTimeout(() => resolve(performance.now() - started), 0) : frame(),
      );
    frame();
  });
}

Object.assign(window, {
  openPanel,
  cardsShown: () => document.querySelectorAll(".notes-note").length,
});
