// A page holding one note editor, for the browser tests. The test sets `window.noteSetup`
// before the page loads; the page records what the editor tells its note tab.

import { createRoot } from "react-dom/client";
import { NoteEditor } from "../../../src/app/notes/editor/NoteEditor.tsx";
import { applyTheme } from "../../../src/lib/theme/index.ts";
import "../../../src/styles/tokens/index.css";
import "../../../src/styles/theme-rules.css";
import "../../../src/styles/base.css";

interface NoteSetup {
  html: string;
  pageCount: number;
  theme?: string;
  failSaves?: boolean;
}

const page = window as unknown as {
  noteSetup?: NoteSetup;
  changes: string[];
  savedPageCounts: number[];
};
const setup: NoteSetup = page.noteSetup ?? { html: "", pageCount: 0 };
page.changes = [];
page.savedPageCounts = [];
applyTheme(setup.theme);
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
      active
    />
  </div>,
);
