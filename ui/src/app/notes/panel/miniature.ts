// A note's HTML made safe and small for the miniature of its first page on a card: no active
// content, at most 10,000 characters of text, and lists numbered as the editor draws them.

const REMOVED =
  "script, style, iframe, object, embed, link, meta, form, input, button, textarea, select";
const URL_ATTRIBUTES = ["href", "src", "xlink:href"];
export const MINIATURE_TEXT_LIMIT = 10_000;

const ORDERED_MARKERS = ["decimal", "lower-alpha", "lower-roman"];
const BULLET_MARKERS = ["disc", "circle", "square"];

/**
 * Whether a URL runs script when followed: its scheme, ignoring case, leading spaces and the
 * tabs and line breaks that browsers drop from URLs, is one that runs script.
 */
export function isScriptUrl(value: string): boolean {
  const compact = value.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+/, "");
  return /^(?:javascript|vbscript|livescript):/i.test(compact);
}

function removeActive(root: Element): void {
  for (const el of root.querySelectorAll(REMOVED)) el.remove();
  for (const el of root.querySelectorAll("*")) {
    for (const attribute of [...el.attributes]) {
      const name = attribute.name.toLowerCase();
      const scriptUrl = URL_ATTRIBUTES.includes(name) && isScriptUrl(attribute.value);
      if (name.startsWith("on") || scriptUrl) el.removeAttribute(attribute.name);
    }
  }
}

/** Keeps the first `limit` characters of text: the rest of the crossing text and all after it go. */
function keepText(root: Element, limit: number): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let count = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (text.data.length > limit - count) text.data = text.data.slice(0, limit - count);
    count += text.data.length;
    if (count < limit) continue;
    // Every later element goes: the following siblings here and at each level up.
    for (let at: Node | null = text; at && at !== root; at = at.parentNode) {
      while (at.nextSibling) at.nextSibling.remove();
    }
    return;
  }
}

function isBlank(el: Element): boolean {
  const text = (el.textContent ?? "").replace(/\uFEFF/g, "").trim();
  return text === "" && el.querySelector("br, img, hr") === null;
}

function indentOf(item: Element): number {
  const indent = Number.parseInt(item.getAttribute("data-indent") ?? "0", 10);
  return Number.isFinite(indent) ? Math.min(8, Math.max(0, indent)) : 0;
}

/** The font size of the item's first text that sets one, which its marker takes. */
function firstFontSize(item: Element): string | null {
  for (const el of item.querySelectorAll<HTMLElement>("[style]")) {
    const size = el.style.fontSize;
    if (size) return size;
  }
  return null;
}

/**
 * Writes each list item's number and marker as the editor shows them: indents are levels of
 * one flat list, each level counts on its own and restarts after a shallower item, and an
 * ordered list marked to continue goes on from the one before it at the same parent.
 */
function markLists(root: Element): void {
  const lastCount = new Map<Node | null, number>();
  for (const list of root.querySelectorAll("ol, ul")) {
    const ordered = list.tagName === "OL";
    const start = Number.parseInt(list.getAttribute("start") ?? "1", 10);
    const first = list.hasAttribute("data-continues")
      ? (lastCount.get(list.parentNode) ?? 0) + 1
      : Number.isFinite(start)
        ? start
        : 1;
    const counters: number[] = [];
    for (const item of list.children) {
      if (item.tagName !== "LI") continue;
      const level = indentOf(item);
      counters.length = level + 1;
      counters[level] = (counters[level] ?? (level === 0 ? first - 1 : 0)) + 1;
      const markers = ordered ? ORDERED_MARKERS : BULLET_MARKERS;
      const style = (item as HTMLElement).style;
      style.listStyleType = markers[level % markers.length] as string;
      style.marginLeft = `${level * 24}px`;
      const size = firstFontSize(item);
      if (size) style.setProperty("--marker-size", size);
      if (ordered) item.setAttribute("value", String(counters[level]));
    }
    if (ordered) lastCount.set(list.parentNode, counters[0] ?? first - 1);
  }
}

/** The note's HTML cleaned for its miniature. */
export function cleanMiniature(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const body = doc.body;
  removeActive(body);
  keepText(body, MINIATURE_TEXT_LIMIT);
  for (const img of body.querySelectorAll("img")) img.setAttribute("loading", "lazy");
  for (const block of body.querySelectorAll("p, h1, h2, h3, h4, h5, h6")) {
    if (isBlank(block)) block.append(doc.createElement("br"));
  }
  markLists(body);
  return body.innerHTML;
}

const cleaned = new Map<string, { html: string; miniature: string }>();

/** The cleaned HTML of a note, cleaned again only when its HTML changed. */
export function miniatureOf(noteId: string, html: string): string {
  const held = cleaned.get(noteId);
  if (held?.html === html) return held.miniature;
  const miniature = cleanMiniature(html);
  cleaned.set(noteId, { html, miniature });
  return miniature;
}
