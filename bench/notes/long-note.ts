// The note the typing benchmarks type into, in Chromium and in the real app alike.

/** `pages` pages of text: ten paragraphs of three lines fill a page. */
export function longNote(pages: number): string {
  const line = "The quick brown fox jumps over the lazy dog while the river runs by. ";
  return Array.from({ length: pages * 10 }, (_, i) => `<p>${i + 1}. ${line.repeat(3)}</p>`).join(
    "",
  );
}
