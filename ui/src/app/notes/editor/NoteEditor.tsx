// The note editor: the paged sheet of one note.

import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef, useState } from "react";
import { htmlToLoad, withoutAnchors } from "./content.ts";
import type { NoteEditorProps } from "./editor-props.ts";
import { noteExtensions } from "./note-extensions.ts";
import { PageCountTracker } from "./pagination/page-count-tracker.ts";
import { TrovekPagination } from "./pagination/pagination.ts";
import { NOTE_PARSE_OPTIONS } from "./schema/parse-options.ts";
import "./note-editor.css";

export function NoteEditor(props: NoteEditorProps) {
  // The callbacks may change between renders; the editor is made once.
  const latest = useRef(props);
  latest.current = props;
  const [tracker] = useState(
    () => new PageCountTracker(props.pageCount, (count) => latest.current.savePageCount(count)),
  );
  useEffect(() => () => tracker.dispose(), [tracker]);

  const editor = useEditor({
    extensions: [
      ...noteExtensions(),
      TrovekPagination.configure({
        minimumPages: () => tracker.minimumPages,
        onSettled: (pages, afterChange) => {
          if (afterChange) tracker.changed(pages);
        },
      }),
    ],
    content: htmlToLoad(props.initialHtml),
    parseOptions: NOTE_PARSE_OPTIONS,
    editorProps: { attributes: { class: "note-sheet" } },
    onUpdate: ({ editor: changed }) => latest.current.onChange(withoutAnchors(changed.getHTML())),
  });

  return (
    <div className={props.embedded ? "note-editor note-editor-embedded" : "note-editor"}>
      <div className="note-desk">
        <EditorContent editor={editor} />
      </div>
    </div>
  );
}
