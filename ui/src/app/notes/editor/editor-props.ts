// What the note tab gives the note editor, and what the editor tells it back. The tab owns the
// note's record and saving; the editor owns the document, its pages and its find bar.

import type { InkSaver } from "../../ink/model.ts";
import type { InkSource } from "../../ink/source.ts";

/** Where the note's ink is read and written: the account's local copy. */
export interface NoteInkStore {
  source: InkSource;
  saver: InkSaver;
}

export interface NoteEditorProps {
  noteId: string;
  /** The note's HTML when the editor is made; later changes of the prop are not loaded. */
  initialHtml: string;
  /** Told the document's HTML, U+FEFF removed, after every change of the document. */
  onChange(html: string): void;
  /** The note's stored `page_count`. */
  pageCount: number;
  /**
   * Saves a grown `page_count`; the editor goes back to the count it had saved before when the
   * promise rejects, and tries again on the next change.
   */
  savePageCount(count: number): Promise<void>;
  /** The note's pane is visible and active: the find bar's shortcut works only then. */
  active: boolean;
  /**
   * The note's ink, made once per note; without it (a page with no local copy) there is no ink
   * layer and no ink tools.
   */
  ink?: NoteInkStore | undefined;
  /** Hosted by another app's view: no toolbar, no sheet background. */
  embedded?: boolean;
  /** Asked before each change of the document; false (another device edits) refuses it. */
  allowChange?: () => boolean;
  /** Handed the editor's control once it is made, and null when it goes. */
  onControl?: (control: NoteEditorControl | null) => void;
  /** Told how many conflict blocks the document holds, whenever that number changes. */
  onConflicts?: (count: number) => void;
}

/** Who made each side of a merge, for the conflict blocks it leaves. */
export interface MergeFacts {
  mineAt: string;
  theirsAt: string;
  by: string;
  theirsBy: string | null;
}

/** What the note tab does to the editor's document once it is made. */
export interface NoteEditorControl {
  /** The document's HTML as it would be saved. */
  html(): string;
  /** Text saved elsewhere, in place of the document's: not undoable, not saved again. */
  showRemote(html: string): void;
  /**
   * Merges the document with the other side's text from their common base, loads the result
   * (not undoable, not saved) and answers its HTML and how many conflicts it left.
   */
  merge(base: string, theirs: string, facts: MergeFacts): { html: string; conflicts: number };
  /** Scrolls the next conflict block, after the last one shown, to the middle of the view. */
  showNextConflict(): void;
}
