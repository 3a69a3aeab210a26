// The note editor: the paged sheet of one note.

import { EditorContent, useEditor } from "@tiptap/react";
import { useRef } from "react";
import { htmlToLoad, withoutAnchors } from "./content.ts";
import type { NoteEditorProps } from "./editor-props.ts";
import { noteExtensions } from "./note-extensions.ts";
import { NOTE_PARSE_OPTIONS } from "./schema/parse-options.ts";
import "./note-editor.css";

export function NoteEditor(props: NoteEditorProps) {
  // The callbacks may change between renders; the editor is made once.
  const latest = useRef(props);
  latest.current = props;

  const editor = useEditor({
    extensions: noteExtensions(),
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
