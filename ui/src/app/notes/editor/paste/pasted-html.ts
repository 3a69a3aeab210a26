import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";

// Pasted HTML is cut down before the schema reads it: nothing in it may run, load or keep a
// handler, whatever the page it came from held. It is parsed into a template, whose content is
// inert (no script runs, nothing is fetched).

const NEVER_KEPT =
  "script, noscript, link, meta, base, iframe, frame, frameset, object, embed, applet, " +
  "audio, video, source, track, input, select, textarea, svg, math, canvas";

// Elements the schema reads as blocks (images are blocks in a note).
const BLOCK_TAGS = new Set(
  (
    "address article aside blockquote body caption dd details dialog div dl dt fieldset " +
    "figcaption figure footer h1 h2 h3 h4 h5 h6 header hgroup hr img li main nav ol p pre " +
    "section summary table tbody td tfoot th thead tr ul"
  )
    .split(" ")
    .map((tag) => tag.toUpperCase()),
);

function isBlockBoundary(node: Node | null): boolean {
  return (
    node === null || node.nodeType === Node.DOCUMENT_FRAGMENT_NODE || BLOCK_TAGS.has(node.nodeName)
  );
}

// A page's source puts line breaks between its blocks; pasted after inline text they would read
// as empty paragraphs. A browser does not show them either.
function dropSpaceBetweenBlocks(content: DocumentFragment) {
  const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
  const dropped: Node[] = [];
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (!/^[ \t\r\n\f]*$/.test(text.nodeValue ?? "") || text.parentElement?.closest("pre"))
      continue;
    const before = text.previousSibling ?? text.parentNode;
    const after = text.nextSibling ?? text.parentNode;
    if (isBlockBoundary(before) || isBlockBoundary(after)) dropped.push(text);
  }
  dropped.forEach((text) => text.parentNode?.removeChild(text));
}

export function cleanPastedHtml(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  const content = template.content;
  content.querySelectorAll(NEVER_KEPT).forEach((element) => element.remove());
  for (const element of content.querySelectorAll("*")) {
    for (const { name } of [...element.attributes]) {
      if (/^on/i.test(name) || name === "srcset" || name === "background") {
        element.removeAttribute(name);
      }
    }
  }
  dropSpaceBetweenBlocks(content);
  return template.innerHTML;
}

/** Runs before the other paste handlers, so none of them sees what is never kept. */
export const PastedHtml = Extension.create({
  name: "pastedHtml",
  priority: 1000,
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("pastedHtml"),
        props: { transformPastedHTML: cleanPastedHtml },
      }),
    ];
  },
});
