// What the editor loads and what it hands back. U+FEFF is the caret's anchor in an empty block
// (so the line keeps its height and marks); it is never saved.

export const CARET_ANCHOR = "\uFEFF";

const EMPTY_NOTE = `<p>${CARET_ANCHOR}</p>`;

/** The HTML to load: a note whose text is empty opens as one paragraph holding the anchor. */
export function htmlToLoad(html: string): string {
  const text = html.replace(/<[^>]*>/g, "").replaceAll(CARET_ANCHOR, "");
  return text === "" && !/<(img|hr|table|div\s[^>]*data-merge-conflict)\b/i.test(html)
    ? EMPTY_NOTE
    : html;
}

export function withoutAnchors(html: string): string {
  return html.replaceAll(CARET_ANCHOR, "");
}
