// The note tab's hold on a made editor: what it reads of the document and what it puts in.

import type { Editor } from "@tiptap/core";
import { withoutAnchors } from "../content.ts";
import type { NoteEditorControl } from "../editor-props.ts";
import { mergeInto } from "../merge/merge-conflicts.ts";
import { replaceHtml } from "./remote-content.ts";

export function editorControl(editor: Editor): NoteEditorControl {
  let shown = -1;
  return {
    html: () => withoutAnchors(editor.getHTML()),
    showRemote: (html) => void replaceHtml(editor, html),
    merge: (base, theirs, facts) => mergeInto(editor, base, theirs, facts),
    showNextConflict: () => {
      const cards = [...editor.view.dom.querySelectorAll<HTMLElement>(".merge-card")];
      if (cards.length === 0) return;
      shown = (shown + 1) % cards.length;
      cards[shown]!.scrollIntoView({ block: "center", behavior: "smooth" });
    },
  };
}
