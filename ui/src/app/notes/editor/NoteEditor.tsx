// The note editor: the paged sheet of one note.

import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef, useState } from "react";
import { inDesktopHost } from "../../../lib/host.ts";
import { DEFAULT_PEN, type PenSettings } from "../../ink/pen.ts";
import { htmlToLoad, withoutAnchors } from "./content.ts";
import type { NoteEditorProps } from "./editor-props.ts";
import { EmptySelectionStub } from "./extensions/empty-selection-stub.ts";
import { FindAndReplace } from "./find/find-and-replace.ts";
import { FindBar } from "./find/FindBar.tsx";
import { editorControl } from "./live/editor-control.ts";
import { isRemote, LeaseGuard } from "./live/lease-guard.ts";
import { MergeConflicts } from "./merge/merge-conflicts.ts";
import { NoteInk } from "./ink/NoteInk.tsx";
import { noteExtensions } from "./note-extensions.ts";
import { PageCountTracker } from "./pagination/page-count-tracker.ts";
import { TrovekPagination } from "./pagination/pagination.ts";
import { NOTE_PARSE_OPTIONS } from "./schema/parse-options.ts";
import { HeldSelection } from "./toolbar/held-selection.ts";
import { Toolbar } from "./toolbar/Toolbar.tsx";
import { useZoom } from "./zoom/use-zoom.ts";
import { zoomKey } from "./zoom/zoom.ts";
import "./note-editor.css";

export function NoteEditor(props: NoteEditorProps) {
  // The callbacks may change between renders; the editor is made once.
  const latest = useRef(props);
  latest.current = props;
  const told = useRef<string | null>(null);
  const [tracker] = useState(
    () => new PageCountTracker(props.pageCount, (count) => latest.current.savePageCount(count)),
  );
  useEffect(() => () => tracker.dispose(), [tracker]);
  const [pagesDrawn, setPagesDrawn] = useState(() => tracker.minimumPages);

  const editor = useEditor({
    extensions: [
      ...noteExtensions(),
      FindAndReplace,
      HeldSelection,
      LeaseGuard.configure({ allow: () => latest.current.allowChange?.() ?? true }),
      MergeConflicts.configure({ onCount: (count) => latest.current.onConflicts?.(count) }),
      ...(props.embedded ? [EmptySelectionStub] : []),
      TrovekPagination.configure({
        minimumPages: () => tracker.minimumPages,
        onSettled: (pages, afterChange) => {
          setPagesDrawn(pages);
          tracker.settled(pages, afterChange);
        },
        // WebKit, the desktop app's web view, lays out again every block in the flow beside
        // the page floats at each edit; Chromium does not, and would only pay for the checks.
        isolateBlocks: inDesktopHost(),
      }),
    ],
    content: htmlToLoad(props.initialHtml),
    parseOptions: NOTE_PARSE_OPTIONS,
    editorProps: { attributes: { class: "note-sheet" } },
    onUpdate: ({ editor: changed, transaction }) => {
      // Putting back or taking away the caret anchor alone changes nothing saved.
      const html = withoutAnchors(changed.getHTML());
      if (html === told.current) return;
      told.current = html;
      // Text from elsewhere is saved there already.
      if (!isRemote(transaction)) latest.current.onChange(html);
    },
  });

  useEffect(() => {
    // A render that waited too long may still carry the editor useEditor has since destroyed
    // and replaced; only the live one is handed out.
    if (!editor || editor.isDestroyed) return;
    latest.current.onControl?.(editorControl(editor));
    return () => latest.current.onControl?.(null);
  }, [editor]);

  const zoom = useZoom();
  const zoomStep = zoom.step;

  // Ink needs the note's store and id; while an ink tool is in hand the sheet is not for typing.
  const ink = props.noteId ? props.ink : undefined;
  const [pen, setPen] = useState<PenSettings>(DEFAULT_PEN);
  const choosePen = (next: PenSettings) => {
    if (next.tool !== null) editor?.commands.blur();
    else if (pen.tool !== null) editor?.commands.focus(null, { scrollIntoView: false });
    setPen(next);
  };
  const inkReaches = (lastPage: number) => {
    if (tracker.inkReaches(lastPage)) editor?.commands.setMinimumPages(tracker.minimumPages);
  };

  // While the note's pane is active: Ctrl+F opens the find bar, Ctrl+Alt+F with the replace row,
  // and Ctrl with "=", "+", "-" or "0" zooms.
  const [find, setFind] = useState<{ replace: boolean; token: number } | null>(null);
  useEffect(() => {
    if (!props.active) return;
    const onKey = (event: KeyboardEvent) => {
      const step = zoomKey(event);
      if (step !== null) {
        event.preventDefault();
        zoomStep(step);
        return;
      }
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.key.toLowerCase() !== "f") {
        return;
      }
      event.preventDefault();
      setFind((open) => ({
        replace: event.altKey || (open?.replace ?? false),
        token: (open?.token ?? 0) + 1,
      }));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [props.active, zoomStep]);

  return (
    <div className={props.embedded ? "note-editor note-editor-embedded" : "note-editor"}>
      {!props.embedded && editor && (
        <Toolbar
          editor={editor}
          zoomLabel={zoom.label}
          onZoom={zoom.step}
          pen={ink ? { settings: pen, onChange: choosePen } : undefined}
        />
      )}
      {find && editor && (
        <FindBar
          editor={editor}
          showReplace={find.replace}
          onShowReplace={(replace) => setFind({ ...find, replace })}
          onClose={() => setFind(null)}
          focusToken={find.token}
        />
      )}
      <div className="note-desk" ref={zoom.deskRef}>
        <div className="note-zoom-sizer" style={zoom.sizerStyle}>
          <div className="note-zoom" ref={zoom.sheetRef} style={zoom.sheetStyle}>
            <div className="note-sheet-frame">
              <EditorContent editor={editor} />
              {ink && editor && (
                <NoteInk
                  noteId={props.noteId}
                  store={ink}
                  desk={zoom.deskRef}
                  zoom={zoom.zoom}
                  pageCount={pagesDrawn}
                  pen={pen}
                  active={props.active}
                  onPen={choosePen}
                  onLastInkPage={inkReaches}
                />
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
