// Pasted lines become paragraphs: hard breaks in pasted paragraphs split them, and plain text is
// one paragraph per line, carrying the marks at the caret.

import { Extension } from "@tiptap/core";
import { Fragment, Slice, type Mark } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";

function splitAtBreaks(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const paragraph of template.content.querySelectorAll("p")) {
    if (!paragraph.querySelector("br")) continue;
    const lines: HTMLElement[] = [];
    let line = paragraph.cloneNode(false) as HTMLElement;
    for (const child of [...paragraph.childNodes]) {
      if (child.nodeName === "BR") {
        lines.push(line);
        line = paragraph.cloneNode(false) as HTMLElement;
      } else {
        line.append(child);
      }
    }
    lines.push(line);
    paragraph.replaceWith(...lines);
  }
  return template.innerHTML;
}

export const PasteLines = Extension.create({
  name: "pasteLines",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("pasteLines"),
        props: {
          transformPastedHTML: splitAtBreaks,
          clipboardTextParser(text, $context, _plain, view) {
            const marks: readonly Mark[] = view.state.storedMarks ?? $context.marks();
            const { schema } = view.state;
            const paragraphs = text
              .split(/\r\n|\r|\n/)
              .map((line) =>
                schema.nodes.paragraph!.create(null, line ? schema.text(line, marks) : null),
              );
            return new Slice(Fragment.from(paragraphs), 1, 1);
          },
        },
      }),
    ];
  },
});
