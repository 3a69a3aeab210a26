// Text that came from elsewhere replaces only the part of the document that differs, so the
// caret and the scroll position of someone reading stay where they were.

import type { Editor } from "@tiptap/core";
import { DOMParser as PmDOMParser, type Node as PmNode } from "@tiptap/pm/model";
import { htmlToLoad } from "../content.ts";
import { NOTE_PARSE_OPTIONS } from "../schema/parse-options.ts";
import { remoteKey } from "./lease-guard.ts";

/** The note's HTML as a document of the editor's schema. */
export function parseNote(editor: Editor, html: string): PmNode {
  const element = document.createElement("div");
  element.innerHTML = htmlToLoad(html);
  return PmDOMParser.fromSchema(editor.schema).parse(element, NOTE_PARSE_OPTIONS);
}

/**
 * Replaces the range where the documents differ, found from both ends; outside the undo
 * history and marked so that it is neither asked of the lease nor saved. False when nothing
 * differed.
 */
export function replaceDocument(editor: Editor, next: PmNode): boolean {
  const { doc } = editor.state;
  const start = doc.content.findDiffStart(next.content);
  if (start === null) return false;
  let { a: endOld, b: endNew } = doc.content.findDiffEnd(next.content)!;
  // Where a run repeats, the end found may lie before the start; the overlap is common text.
  const overlap = start - Math.min(endOld, endNew);
  if (overlap > 0) {
    endOld += overlap;
    endNew += overlap;
  }
  const tr = editor.state.tr
    .replace(start, endOld, next.slice(start, endNew))
    .setMeta(remoteKey, true)
    .setMeta("addToHistory", false);
  editor.view.dispatch(tr);
  return true;
}

export function replaceHtml(editor: Editor, html: string): boolean {
  return replaceDocument(editor, parseNote(editor, html));
}
