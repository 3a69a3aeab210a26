// The ink layer's strokes source and saver over the local copy, for a note or a PDF document.

import { changed } from "../../data/store/change-set.ts";
import type { InkStroke, StrokeRow } from "../../data/store/ink-records.ts";
import type { LocalCopy } from "../../data/store/local-copy.ts";
import type { LinkedInk } from "./live.ts";
import { miniatureInk } from "./miniature-ink.ts";
import type { InkSaver } from "./model.ts";

export type InkTarget = { noteId: string } | { documentId: string };

export interface InkSource {
  load(): Promise<InkStroke[] | null>;
  /**
   * Hears ink changes of the target: the link batch that caused one when it can be merged in
   * place, else null (reload).
   */
  subscribe(listener: (linked: LinkedInk | null) => void): () => void;
  /** Whether a linked stroke belongs to the target. */
  belongs(stroke: StrokeRow): boolean;
}

export function storeInkSource(copy: LocalCopy, target: InkTarget): InkSource {
  const isNote = "noteId" in target;
  const id = isNote ? target.noteId : target.documentId;
  return {
    load: () => (isNote ? copy.noteStrokes(id) : copy.documentStrokes(id)),
    subscribe: (listener) =>
      copy.onChange((change) => {
        if (change.wiped || change.filled) return listener(null);
        if (!changed(change, isNote ? "ink" : "documents").has(id)) return;
        listener(change.linked);
      }),
    belongs: (stroke) => (isNote ? stroke.note_id === id : stroke.document_id === id),
  };
}

export const INKED_DELAY_MS = 600;

/**
 * Saves into the local copy; `markInked` is called 600 ms after the last save, once. A note's
 * miniature ink is read again after each save.
 */
export function storeInkSaver(
  copy: LocalCopy,
  target: InkTarget,
  markInked?: () => unknown,
): InkSaver {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let marked = false;
  const saved = async (saving: Promise<boolean>) => {
    const done = await saving;
    if (done && "noteId" in target) miniatureInk(copy).forget(target.noteId);
    return done;
  };
  const saver: InkSaver = {
    saveOps: (ops) => saved(copy.saveOps(ops)),
    saveStrokes: (strokes) => saved(copy.saveStrokes(strokes)),
  };
  if (markInked) {
    saver.markInked = () => {
      if (marked) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        marked = true;
        void markInked();
      }, INKED_DELAY_MS);
    };
  }
  return saver;
}
