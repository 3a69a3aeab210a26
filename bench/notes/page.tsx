// One page of the notes benchmark: a long note in the note editor, or in a bare TipTap editor
// with the toolkit's starter kit for comparison (`?editor=bare`). Each keystroke is timed from
// its event to the first frame painted after it.

import { Editor } from "@tiptap/core";
import { StarterKit } from "@tiptap/starter-kit";
import { createRoot } from "react-dom/client";
import { NoteEditor } from "../../ui/src/app/notes/editor/NoteEditor.tsx";
import "../../ui/src/styles/tokens/index.css";
import "../../ui/src/styles/theme-rules.css";
import { longNote } from "./long-note.ts";

const delays: number[] = [];

function timeKeystrokes(root: HTMLElement) {
  root.addEventListener(
    "keydown",
    (event) => {
      const started = event.timeStamp;
      // The frame after this one's rendering steps has been painted when its callback runs.
      requestAnimationFrame(() => setTimeout(() => delays.push(performance.now() - started), 0));
    },
    { capture: true },
  );
}

const kind = new URLSearchParams(location.search).get("editor") ?? "note";
const pages = Number(new URLSearchParams(location.search).get("pages") ?? 100);
const root = document.getElementById("root")!;
timeKeystrokes(root);

if (kind === "bare") {
  const host = document.createElement("div");
  host.style.cssText = "height: 100vh; overflow: auto; font: 16px/1.7 serif;";
  root.append(host);
  const editor = new Editor({ element: host, extensions: [StarterKit], content: longNote(pages) });
  (window as unknown as { benchReady: boolean }).benchReady = !!editor;
} else {
  createRoot(root).render(
    <NoteEditor
      noteId="bench"
      initialHtml={longNote(pages)}
      onChange={() => {}}
      pageCount={pages}
      savePageCount={() => Promise.resolve()}
      active
    />,
  );
  const ready = () =>
    document.querySelectorAll(".bp-page-break").length > pages
      ? ((window as unknown as { benchReady: boolean }).benchReady = true)
      : requestAnimationFrame(ready);
  ready();
}

Object.assign(window, {
  takeDelays: () => delays.splice(0),
  pagesDrawn: () => document.querySelectorAll(".bp-page-break").length,
});
