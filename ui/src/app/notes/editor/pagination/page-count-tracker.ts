// The note's stored `page_count`: it only grows, to the pages drawn once the text or ink has
// changed, and a failed save leaves it as it was so the next change tries again.

import { MIN_PAGES } from "./geometry.ts";

export const SAVE_DELAY_MS = 800;

export class PageCountTracker {
  private saved: number;
  private inkPages = 0;
  /** Ink raised the pages to draw since the layout last settled. */
  private inkGrew = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    pageCount: number,
    private readonly save: (count: number) => Promise<void>,
    private readonly fontsReady: () => Promise<unknown> = () => document.fonts.ready,
  ) {
    this.saved = Math.max(MIN_PAGES, pageCount);
  }

  /** The fewest pages to draw: the saved count, and one past the last page holding ink. */
  get minimumPages(): number {
    return Math.max(MIN_PAGES, this.saved, this.inkPages);
  }

  /**
   * Ink now reaches `lastPage` (from 1): a page after it is kept free to write on. True when
   * that raises the pages to draw. Ink moved or erased off a page keeps its pages while the
   * note is open, as ink added to a page does.
   */
  inkReaches(lastPage: number): boolean {
    const before = this.minimumPages;
    this.inkPages = Math.max(this.inkPages, lastPage + 1);
    if (this.minimumPages === before) return false;
    this.inkGrew = true;
    return true;
  }

  /** The layout settled with `drawn` pages; the count is kept when the text or ink grew it. */
  settled(drawn: number, textChanged: boolean) {
    if (!textChanged && !this.inkGrew) return;
    // The pages ink asked for count once they are drawn.
    if (drawn >= this.minimumPages) this.inkGrew = false;
    this.changed(drawn);
  }

  /** The document or ink changed and `drawn` pages are now drawn. */
  changed(drawn: number) {
    if (drawn <= this.saved) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.fontsReady().then(() => this.store(drawn));
    }, SAVE_DELAY_MS);
  }

  private store(drawn: number) {
    if (drawn <= this.saved) return;
    const before = this.saved;
    this.saved = drawn;
    this.save(drawn).catch(() => {
      if (this.saved === drawn) this.saved = before;
    });
  }

  dispose() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
