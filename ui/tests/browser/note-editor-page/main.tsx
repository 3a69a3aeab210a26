// A page holding one note editor, for the browser tests. The test sets `window.noteSetup`
// before the page loads; the page records what the editor tells its note tab and the ink it
// saves.

import { createRoot } from "react-dom/client";
import type { InkSource } from "../../../src/app/ink/source.ts";
import { NoteEditor } from "../../../src/app/notes/editor/NoteEditor.tsx";
import type { NoteInkStore } from "../../../src/app/notes/editor/editor-props.ts";
import type { NewOp } from "../../../src/data/store/ink.ts";
import type { InkStroke, StrokeRow } from "../../../src/data/store/ink-records.ts";
import { applyTheme } from "../../../src/lib/theme/index.ts";
import "../../../src/styles/tokens/index.css";
import "../../../src/styles/theme-rules.css";
import "../../../src/styles/base.css";
import "../../../src/styles/controls.css";

interface NoteSetup {
  html: string;
  pageCount: number;
  theme?: string;
  failSaves?: boolean;
  /** An ink store holding these strokes; none without it, as on a page with no local copy. */
  strokes?: InkStroke[];
  /** Whether the note's pane is the active one; it is unless this says otherwise. */
  active?: boolean;
  /** Whether the page sees itself inside the desktop app (a host channel that answers nothing). */
  desktop?: boolean;
  /** Merges the note with another side's text from this base once the editor is made. */
  merge?: { base: string; theirs: string };
}

const page = window as unknown as {
  noteSetup?: NoteSetup;
  changes: string[];
  savedPageCounts: number[];
  savedOps: NewOp[];
  savedStrokes: StrokeRow[];
  inked: number;
};
const setup: NoteSetup = page.noteSetup ?? { html: "", pageCount: 0 };
page.changes = [];
page.savedPageCounts = [];
page.savedOps = [];
page.savedStrokes = [];
page.inked = 0;
applyTheme(setup.theme);
if (setup.desktop) {
  window.__TROVEK__ = {
    label: "main",
    invoke: (command) => Promise.reject(`no host command here (${command})`),
    on: () => () => {},
  };
}

const source: InkSource = {
  load: async () => setup.strokes ?? [],
  subscribe: () => () => {},
  belongs: () => true,
};
const ink: NoteInkStore | undefined = setup.strokes && {
  source,
  saver: {
    saveOps: async (ops) => (page.savedOps.push(...ops), true),
    saveStrokes: async (strokes) => (page.savedStrokes.push(...strokes), true),
    markInked: () => void page.inked++,
  },
};
document.body.style.height = "100vh";

createRoot(document.getElementById("root")!).render(
  <div style={{ height: "100vh" }}>
    <NoteEditor
      noteId="note-1"
      initialHtml={setup.html}
      onChange={(html) => page.changes.push(html)}
      pageCount={setup.pageCount}
      savePageCount={async (count) => {
        page.savedPageCounts.push(count);
        if (setup.failSaves) throw new Error("offline");
      }}
      active={setup.active ?? true}
      ink={ink}
      onControl={(control) => {
        if (!control || !setup.merge) return;
        control.merge(setup.merge.base, setup.merge.theirs, {
          mineAt: new Date().toISOString(),
          theirsAt: "2026-03-02T11:05:00.000Z",
          by: "desktop",
          theirsBy: "ipad",
        });
      }}
    />
  </div>,
);
