// The ink of notes' first pages for their miniatures: read from the local copy once per note
// and kept until that note's ink changes (or the copy is wiped or filled anew), for the notes
// looked at last: scrolling through a Space of thousands does not hold all their ink.

import { changed } from "../../data/store/change-set.ts";
import type { LocalCopy } from "../../data/store/local-copy.ts";
import { NOTE_PAGES, placeStrokes, type PlacedStroke } from "./place.ts";

/** How many notes' ink is kept: the cards of several screens. */
export const MINIATURES_HELD = 200;

export type FirstPageInkStore = Pick<LocalCopy, "noteFirstPageStrokes" | "onChange">;

export class MiniatureInk {
  readonly #store: FirstPageInkStore;
  readonly #held = new Map<string, Promise<PlacedStroke[]>>();
  readonly #listeners = new Map<string, Set<() => void>>();

  constructor(store: FirstPageInkStore) {
    this.#store = store;
    store.onChange((change) => {
      const notes =
        change.wiped || change.filled
          ? new Set([...this.#held.keys(), ...this.#listeners.keys()])
          : changed(change, "ink");
      for (const noteId of notes) this.forget(noteId);
    });
  }

  /**
   * The note's ink changed: read it again next time, and tell who shows it. The copy announces
   * ink that arrives from elsewhere; ink saved here is told by its saver.
   */
  forget(noteId: string): void {
    this.#held.delete(noteId);
    for (const listener of this.#listeners.get(noteId) ?? []) listener();
  }

  /** The strokes shown on the note's first page, placed there; none when the copy has none. */
  strokes(noteId: string): Promise<PlacedStroke[]> {
    const kept = this.#held.get(noteId);
    if (kept) {
      // Looked at again: the last to go.
      this.#held.delete(noteId);
      this.#held.set(noteId, kept);
      return kept;
    }
    const read: Promise<PlacedStroke[]> = this.#store.noteFirstPageStrokes(noteId).then(
      (strokes) => placeStrokes(strokes ?? [], NOTE_PAGES).filter((p) => p.display.page === 1),
      (error: unknown) => {
        // Not kept: the next look tries the store again.
        if (this.#held.get(noteId) === read) this.#held.delete(noteId);
        throw error;
      },
    );
    this.#held.set(noteId, read);
    if (this.#held.size > MINIATURES_HELD) {
      this.#held.delete(this.#held.keys().next().value!);
    }
    return read;
  }

  /** Told when the note's first-page ink may have changed: read `strokes` again. */
  subscribe(noteId: string, listener: () => void): () => void {
    let listeners = this.#listeners.get(noteId);
    if (!listeners) this.#listeners.set(noteId, (listeners = new Set()));
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0) this.#listeners.delete(noteId);
    };
  }
}

const caches = new WeakMap<FirstPageInkStore, MiniatureInk>();

/** One cache per local copy, shared by every card showing its notes. */
export function miniatureInk(store: FirstPageInkStore): MiniatureInk {
  let cache = caches.get(store);
  if (!cache) caches.set(store, (cache = new MiniatureInk(store)));
  return cache;
}
